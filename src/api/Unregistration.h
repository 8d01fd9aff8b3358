#pragma once
// Unregistering a plugin: its key, then its entries in the order list.

#include "core/Status.h"

namespace plugreg {

// The body of unRegistPlugin: ERROR_SUCCESS when, at its end, no key of the
// path's key name exists (a registry link of that name included: the link is
// deleted, never its target) and no entry of a readable order list names it.
// A key that stays (it has subkeys of its own, or deletion is refused) gives
// the reason, and its entries stay. An order list that exists but cannot be
// read is left as it is; an absent one is written empty.
Status unregisterPlugin(const wchar_t* path);

}  // namespace plugreg
