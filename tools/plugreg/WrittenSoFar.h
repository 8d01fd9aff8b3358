#pragma once
// What the running command has written to the registry so far, counted
// without allocating, so that a failure that ends the command early (out of
// memory) can still say what it changed.

#include <string>

namespace plugreg::tool::written {

void orderList() noexcept;   // PluginsSeq written
void pluginPath() noexcept;  // a plugin key created or its PluginPath written
void keyRemoved() noexcept;  // a plugin key deleted

bool anything() noexcept;    // whether any of them was written

// "nothing was changed", or what was written, such as "the order list
// PluginsSeq was written, 3 plugin paths were written and 1 plugin key was
// removed".
std::wstring summary();

}  // namespace plugreg::tool::written
