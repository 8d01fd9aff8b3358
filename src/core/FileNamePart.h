#pragma once
// The file-name part of a path, found as the Windows shell's PathFindFileNameW
// finds it, so that the library needs no shell DLL for one rule.

#include <cstddef>

#include "WideString.h"

namespace plugreg {

// Where the file-name part of `path` starts: just after the last '\', '/' or
// ':' that is followed by a unit other than '\', '/' or the end of the text;
// 0 when there is none. A NUL unit ends the text, as it ends a C string.
std::size_t fileNamePartStart(WideStringView path) noexcept;

// The file-name part itself: from fileNamePartStart to the end (or the first NUL).
WideStringView fileNamePart(WideStringView path) noexcept;

}  // namespace plugreg
