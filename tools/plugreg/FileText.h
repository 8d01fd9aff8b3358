#pragma once
// A whole file read or written at once, by a wide path.

#include <cstddef>
#include <string>

#include "core/Status.h"

namespace plugreg::tool {

// The file's bytes; the status says why not: ERROR_FILE_TOO_LARGE when it
// holds more than maxBytes.
Status readWholeFile(const std::wstring& path, std::string& bytes, std::size_t maxBytes);

// Replaces the file with `bytes`, creating it when it is missing.
Status writeWholeFile(const std::wstring& path, const std::string& bytes);

}  // namespace plugreg::tool
