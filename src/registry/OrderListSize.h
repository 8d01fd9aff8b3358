#pragma once
// What the process remembers of the order lists it read, so that the next
// read of a long list is cheap: its size, so that it is read with one request,
// not with one that reports the size and one that reads; and the memory it
// was read into, so that it is read into pages the process already has, not
// into fresh ones that the system maps and zeroes on every call. A list that
// has grown since is read again at the size the registry reports, as any
// value is.

#include <windows.h>

#include <vector>

#include "core/WideString.h"
#include "registry/StoredValue.h"

namespace plugreg {

// Code units for the first read of PluginsSeq: the size last read, or the
// layout's first read size when that is larger.
DWORD orderListFirstReadUnits() noexcept;

// Remembers that PluginsSeq was read whole in `units` code units.
void noteOrderListUnits(DWORD units) noexcept;

// The memory that order lists are read into, taken for one call: the kept
// memory when no other call of the process has it, else new memory; kept for
// the next call when this one ends. Throws only when there is no memory.
class OrderListMemory {
public:
    OrderListMemory();
    ~OrderListMemory();
    OrderListMemory(const OrderListMemory&) = delete;
    OrderListMemory& operator=(const OrderListMemory&) = delete;

    std::vector<CodeUnit>& units() noexcept { return *units_; }

private:
    std::vector<CodeUnit>* units_;  // owned; handed on to be kept
};

// PluginsSeq of `root` as it was before a change, read into the kept memory
// (the first read sized as above), which goes back to be kept at the end.
class OrderListBefore {
public:
    OrderListBefore() = default;
    ~OrderListBefore();
    OrderListBefore(const OrderListBefore&) = delete;
    OrderListBefore& operator=(const OrderListBefore&) = delete;

    // saveValueBefore for PluginsSeq.
    [[nodiscard]] Status read(HKEY root);
    ValueBefore& before() noexcept { return before_; }

private:
    OrderListMemory memory_;
    ValueBefore before_;
};

// Frees the kept memory; at unloading, when no call can be inside.
void freeKeptOrderListMemory() noexcept;

}  // namespace plugreg
