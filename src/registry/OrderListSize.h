#pragma once
// How large the first buffer for reading the order list is. The process
// remembers the size of the last list it read, so that a long list is read
// with one request, not with one that reports the size and one that reads.
// Only a size: a list that has grown since is read again at the size the
// registry reports, as any value is.

#include <windows.h>

namespace plugreg {

// Code units for the first read of PluginsSeq: the size last read, or the
// layout's first read size when that is larger.
DWORD orderListFirstReadUnits() noexcept;

// Remembers that PluginsSeq was read whole in `units` code units.
void noteOrderListUnits(DWORD units) noexcept;

}  // namespace plugreg
