#pragma once
// Text out of the tool: wide text to a console, UTF-8 to a pipe or a file.

#include <string>

namespace plugreg::tool {

void writeOut(const std::wstring& text);
void writeError(const std::wstring& text);

std::string toUtf8(const std::wstring& text);
// False when text is not valid UTF-8.
bool fromUtf8(const std::string& text, std::wstring& wide);

}  // namespace plugreg::tool
