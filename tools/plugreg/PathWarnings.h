#pragma once
// What may go wrong later with a path that registration takes as it is: a
// file that is not there, a path relative to whatever folder the application
// runs in, an environment variable this process lacks. Said, never refused.

#include <string>
#include <vector>

#include "core/WideString.h"

namespace plugreg::tool {

// The %NAME% references of `text` whose variable this process lacks, each once.
std::vector<WideString> undefinedVariables(const WideString& text);

// "A", "A and B", "A, B and C".
std::wstring joinedNames(const std::vector<WideString>& names);

// Whether `path` (expanded) is relative: not "X:\..." nor "\\server\...".
bool isRelativePath(const WideString& path);

// The warnings about `path` (as stored), each a sentence about `subject`
// (such as "plugin.Alpha.dll"), without the "plugreg: ".
std::vector<std::wstring> pathWarnings(const WideString& subject, const WideString& path);

}  // namespace plugreg::tool
