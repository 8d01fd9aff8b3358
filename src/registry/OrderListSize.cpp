#include "OrderListSize.h"

#include <atomic>

#include "RegistryLayout.h"

namespace plugreg {

namespace {

// Plain data: nothing runs when the library is unloaded but
// freeKeptOrderListMemory.
std::atomic<DWORD> lastReadUnits{0};
std::atomic<std::vector<CodeUnit>*> keptMemory{nullptr};

// A size read once is room enough for the NULs and a few more entries.
constexpr DWORD kRoomForGrowth = 64;

// Memory for a list of more than about 100,000 plugins is not kept.
constexpr std::size_t kMostKeptUnits = std::size_t{4} << 20;

}  // namespace

DWORD orderListFirstReadUnits() noexcept {
    const DWORD last = lastReadUnits.load(std::memory_order_relaxed);
    return last > kPluginsSeqReadUnits ? last : kPluginsSeqReadUnits;
}

void noteOrderListUnits(DWORD units) noexcept {
    const DWORD withRoom = units <= MAXDWORD - kRoomForGrowth ? units + kRoomForGrowth : units;
    lastReadUnits.store(withRoom, std::memory_order_relaxed);
}

OrderListMemory::OrderListMemory() : units_(keptMemory.exchange(nullptr, std::memory_order_acquire)) {
    // One call at a time holds the kept memory; the others have their own.
    if (units_ == nullptr) units_ = new std::vector<CodeUnit>();
}

OrderListMemory::~OrderListMemory() {
    if (units_->capacity() > kMostKeptUnits) {
        delete units_;
        return;
    }
    // Another call may have given back memory meanwhile: the later one stays.
    delete keptMemory.exchange(units_, std::memory_order_acq_rel);
}

OrderListBefore::~OrderListBefore() {
    if (before_.value) memory_.units().swap(before_.value->units);
}

Status OrderListBefore::read(HKEY root) {
    const Status status = saveValueBefore(root, kPluginsSeqValueName, before_, orderListFirstReadUnits(),
                                          std::move(memory_.units()));
    if (before_.value) noteOrderListUnits(before_.value->byteLength / sizeof(CodeUnit) + 1);
    return status;
}

void freeKeptOrderListMemory() noexcept { delete keptMemory.exchange(nullptr); }

}  // namespace plugreg
