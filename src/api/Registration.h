#pragma once
// Registering a plugin: its entry in the order list, then its key and path.

#include <cstdint>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// The body of registPlugin: ERROR_SUCCESS when, at its end, the plugin key
// holds `path` and the order list names it at `index`; otherwise the reason,
// with what the call changed put back.
//
// The order list naming the plugin is written before its key is created, so
// a call cut at any point leaves the state before, an entry without a key
// (which lists nothing and goes at the next registration) or the plugin
// registered: never a key that the order list does not name.
Status registerPlugin(std::int32_t index, const wchar_t* path);

}  // namespace plugreg
