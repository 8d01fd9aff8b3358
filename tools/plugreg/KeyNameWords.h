#pragma once
// In words, why the library refuses a path.

#include <string>

namespace plugreg::tool {

std::wstring whyPathHasNoKeyName(const std::wstring& path);

// In words, why registration refuses the path as a whole (too long, a control
// character in a folder's name); empty when it does not.
std::wstring whyRegistrationRefusesPath(const std::wstring& path);

}  // namespace plugreg::tool
