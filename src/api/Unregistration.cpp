#include "Unregistration.h"

#include <cstring>

#include "PathNames.h"
#include "core/KeyNameCase.h"
#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"
#include "registry/OrderListSize.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/StoredValue.h"

namespace plugreg {

namespace {

// Takes every entry naming `name` out of the order list, moving the others
// up within the buffer it was read into. An absent list is written empty; one
// that exists but cannot be read is left as it is, since writing it would
// replace entries nobody could see.
Status dropPluginFromSeq(RegistryKey& root, const WideString& name) {
    OrderListBefore stored;
    const Status read = stored.read(root.handle());
    if (read != ERROR_SUCCESS) return read;
    if (!stored.before().value) {
        constexpr CodeUnit kEmptyList[] = {u'\0'};
        return root.setPluginsSeq(kEmptyList);
    }
    StoredValue& value = *stored.before().value;
    std::uint32_t units = 0;
    if (validateOrderListValue(value.type, value.units.data(), value.byteLength, units) != kStatusSuccess) {
        return ERROR_SUCCESS;
    }
    // The kept entries move up over the dropped ones, each run of kept
    // entries with one move: a run goes to a place at or before its own,
    // never past what the walk has still to read.
    CodeUnit* const data = value.units.data();
    std::size_t written = 0;    // units of the new list so far
    const CodeUnit* run = data;  // start of the run of kept entries not yet moved
    std::size_t runUnits = 0;
    bool dropped = false;
    const auto moveRun = [&] {
        if (data + written != run) std::memmove(data + written, run, runUnits * sizeof(CodeUnit));
        written += runUnits;
        runUnits = 0;
    };
    forEachOrderListEntry(WideStringView(data, units), [&](WideStringView entry, bool) {
        if (sameKeyName(entry, name)) {
            dropped = true;
            moveRun();
            run = entry.data() + entry.size() + 1;
            return;
        }
        runUnits += entry.size() + 1;
    });
    if (!dropped) return ERROR_SUCCESS;
    moveRun();
    data[written++] = u'\0';
    return root.setPluginsSeq(data, written);
}

}  // namespace

Status unregisterPlugin(const wchar_t* path) {
    if (path == nullptr) return ERROR_INVALID_PARAMETER;
    // A key whose name no file can have may exist all the same: removal takes it.
    const std::optional<WideString> name = pluginKeyNameFromPath(path, KeyNameUse::Removal);
    if (!name) return ERROR_INVALID_NAME;

    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess);
    if (opened != ERROR_SUCCESS) return opened;
    // The key first, then its entries: a call cut in between leaves an entry
    // without a key, which lists nothing. A key that stays keeps its entries.
    const Status deleted = root.deleteSubKey(name->c_str());
    if (deleted != ERROR_SUCCESS && deleted != ERROR_FILE_NOT_FOUND) return deleted;
    return dropPluginFromSeq(root, *name);
}

}  // namespace plugreg
