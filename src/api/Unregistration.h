#pragma once
// Unregistering a plugin and taking it out of the order list.

#include "core/WideString.h"

namespace plugreg {

// Removes every entry naming `name`, whatever its case, once no key of that
// name exists. An order
// list that exists but cannot be read is left as it is. True when written.
bool dropPluginFromSeq(const WideString& name);

// The body of unRegistPlugin.
int unregisterPlugin(const wchar_t* path);

}  // namespace plugreg
