#pragma once
// The name of an open key as the registry stores it, in the letter case it
// was created with, whatever case it was opened by: one request, where
// learning it from the parent would enumerate every sibling.

#include <windows.h>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// The last part of the full name of `key` (opened with any rights, also none).
Status queryStoredKeyName(HKEY key, WideString& name);

}  // namespace plugreg
