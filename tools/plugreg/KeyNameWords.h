#pragma once
// In words, why the library gives a path no plugin key name.

#include <string>

namespace plugreg::tool {

std::wstring whyPathHasNoKeyName(const std::wstring& path);

}  // namespace plugreg::tool
