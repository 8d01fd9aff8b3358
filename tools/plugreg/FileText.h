#pragma once
// A whole file read or written at once, by a wide path.

#include <string>

#include "core/Status.h"

namespace plugreg::tool {

// The file's bytes; the status says why not.
Status readWholeFile(const std::wstring& path, std::string& bytes);

// Replaces the file with `bytes`, creating it when it is missing.
Status writeWholeFile(const std::wstring& path, const std::string& bytes);

}  // namespace plugreg::tool
