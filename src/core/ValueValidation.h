#pragma once
// Checks of the two values as read back from the registry: type, length and
// terminating NULs. They look only at the bytes the registry reported.

#include <cstdint>

#include "Status.h"
#include "WideString.h"

namespace plugreg {

// PluginsSeq: REG_MULTI_SZ, an even, non-zero byte length, and either a single
// NUL or at least two units whose last two are NUL. On success units is the
// number of code units, both final NULs included.
Status validateOrderListValue(ValueType type, const CodeUnit* data, std::uint32_t byteLength,
                              std::uint32_t& units) noexcept;

// PluginPath: REG_SZ or REG_EXPAND_SZ; 0 bytes is an empty text (units 0);
// otherwise an even length whose last unit is NUL. On success units counts the
// code units, the NUL included.
Status validatePluginPathValue(ValueType type, const CodeUnit* data, std::uint32_t byteLength,
                               std::uint32_t& units) noexcept;

}  // namespace plugreg
