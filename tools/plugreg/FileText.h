#pragma once
// A whole file read or written at once, by a wide path.

#include <cstddef>
#include <string>

#include "core/Status.h"

namespace plugreg::tool {

// The file's bytes; the status says why not: ERROR_FILE_TOO_LARGE when it
// holds more than maxBytes.
Status readWholeFile(const std::wstring& path, std::string& bytes, std::size_t maxBytes);

// What writeWholeFile does with a file already at the path.
enum class Existing { Replace, Keep };

// Writes `bytes` to a temporary file in the target's folder, flushes it, and
// only then moves it to `path` (write-through), so that the path holds either
// its old content or the whole new one. On any failure the temporary file is
// removed and an existing file stays as it was; with Existing::Keep an
// existing file is never replaced (ERROR_ALREADY_EXISTS).
Status writeWholeFile(const std::wstring& path, const std::string& bytes, Existing existing = Existing::Replace);

// Why `path` is no place for a file that writeWholeFile writes, in words:
// a folder, a device, a folder that does not exist. Empty when it may be one.
std::wstring whyNoPlaceForFile(const std::wstring& path);

}  // namespace plugreg::tool
