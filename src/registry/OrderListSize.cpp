#include "OrderListSize.h"

#include <atomic>

#include "RegistryLayout.h"

namespace plugreg {

namespace {

// Plain data: nothing runs when the library is unloaded.
std::atomic<DWORD> lastReadUnits{0};

// A size read once is room enough for the NULs and a few more entries.
constexpr DWORD kRoomForGrowth = 64;

}  // namespace

DWORD orderListFirstReadUnits() noexcept {
    const DWORD last = lastReadUnits.load(std::memory_order_relaxed);
    return last > kPluginsSeqReadUnits ? last : kPluginsSeqReadUnits;
}

void noteOrderListUnits(DWORD units) noexcept {
    const DWORD withRoom = units <= MAXDWORD - kRoomForGrowth ? units + kRoomForGrowth : units;
    lastReadUnits.store(withRoom, std::memory_order_relaxed);
}

}  // namespace plugreg
