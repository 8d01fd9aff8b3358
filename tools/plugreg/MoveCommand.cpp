// plugreg move: a registered plugin to another place in the order, its path
// untouched, by the registration's own rebuild.

#include <windows.h>

#include "Commands.h"
#include "Console.h"
#include "ListPositions.h"
#include "OrderChanges.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "WrittenSoFar.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"

namespace plugreg::tool {

namespace {

std::wstring shownAt(const std::optional<std::size_t>& position) {
    return position ? L"position " + std::to_wstring(*position) : L"no position (it is not listed)";
}

}  // namespace

int moveCommand(const std::wstring& plugin, std::int32_t position) {
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"move");
    if (rootState() == RootState::Refused) {
        return fail(L"cannot move: the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    const std::optional<WideString> name = keyNamedByArgument(plugin, keys);
    if (!name) return fail(L"cannot move \"" + plugin + L"\": no plugin key has that name; run 'plugreg list' or 'plugreg check'");

    PluginSeq stored;
    const OrderListState state = loadPluginsSeq(stored);
    const PluginPathMap paths = listablePaths(keys);
    const std::optional<std::size_t> before = listedPositionIn(stored, paths, *name);
    // Where line `position` of the listing is, as an index of the order list.
    const std::int32_t index = orderIndexForListLine(stored, keys, paths, *name, position);
    const std::optional<PluginSeq> rebuilt = rebuildOrderList(stored, keys, *name, index);
    if (!rebuilt) return fail(L"cannot move \"" + plugin + L"\": its key " + wide(*name) + L" went away meanwhile");
    const std::optional<std::size_t> after = listedPositionIn(*rebuilt, paths, *name);
    // Only entries that list nothing would move: the listing stays as it is.
    const bool sameLine = before && after == before && repairOrderList(stored, keys) == stored;
    if (state == OrderListState::Read && (*rebuilt == stored || sameLine)) {
        writeOut(wide(*name) + L" stays at " + shownAt(before) + L": nothing to change\n");
        return kExitSuccess;
    }

    // The report is made before the write, so that what is written is said
    // even when memory runs short afterwards.
    std::wstring text;
    if (state != OrderListState::Read && state != OrderListState::Absent) {
        text += L"rebuilt the order list PluginsSeq from the plugin keys: it could not be read\n";
    }
    const PluginSeq repaired = repairOrderList(stored, keys);
    for (const std::wstring& change : describeOrderRepair(stored, repaired, keys, Tense::Done, PluginKeySet{*name})) {
        text += change + L"\n";
    }
    text += L"moved " + wide(*name) + L" from " + shownAt(before) + L" to " + shownAt(after) + L"\n";

    const Status status = writePluginsSeq(*rebuilt);
    if (status != ERROR_SUCCESS) {
        return fail(L"cannot move " + wide(*name) + L": the order list PluginsSeq could not be written (" +
                    statusText(status) + L")");
    }
    written::orderList();
    writeOut(text);
    if (!after && isRegistryLinkBelowRoot(*name)) {
        warn(wide(*name) + L" is a registry link, not a plugin key: it stands in the order list, but it is never "
             L"followed, so it is not listed");
    } else if (!after) {
        warn(wide(*name) + L" stands in the order list, but its path cannot be used, so it is not listed; run 'plugreg check'");
    }
    return kExitSuccess;
}

}  // namespace plugreg::tool
