#pragma once
// The window's texts: from the resource string table, with %1, %2 filled in,
// and registry text made fit to show in one line of a control.

#include <windows.h>

#include <initializer_list>
#include <string>
#include <vector>

namespace plugreg::manager {

// The string `id` of the program's string table.
std::wstring loadText(UINT id);

// The string `id` with %1, %2, ... replaced by the arguments in turn.
std::wstring formatText(UINT id, std::initializer_list<std::wstring> arguments);

// Control characters (a tab, a line break) written as plugreg writes them
// (<U+0009>), so that one registry value stays one line of the list and reads
// as in plugreg's output.
std::wstring shownOnOneLine(const std::wstring& text);

// Lines joined with line breaks, for a message box or the clipboard.
std::wstring joinedLines(const std::vector<std::wstring>& lines, const wchar_t* separator = L"\r\n");

}  // namespace plugreg::manager
