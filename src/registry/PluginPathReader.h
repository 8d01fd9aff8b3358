#pragma once
// Reading a plugin key's PluginPath whole, at any length.

#include <vector>

#include "RegistryKey.h"
#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// The text of PluginPath: its code units before the first NUL. The status is
// that of RegistryKey::queryPluginPath on a buffer grown to fit; `buffer` may
// be kept by the caller from one read to the next.
Status readPluginPath(const RegistryKey& plugin, WideString& text, std::vector<CodeUnit>& buffer);

}  // namespace plugreg
