// plugreg list and plugreg count: what the exports give.

#include <windows.h>

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Console.h"
#include "PluginRegistry.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "core/PluginCollections.h"
#include "registry/OrderListStore.h"

namespace plugreg::tool {

namespace {

// The listing is empty for a reason the list itself cannot show: say so.
void explainAnEmptyListing() {
    PluginSeq order;
    const OrderListState state = loadPluginsSeq(order);
    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    if (state == OrderListState::Unreadable) {
        warn(L"the order list PluginsSeq cannot be read, so no plugin can be listed; "
             L"run 'plugreg check' to see why, or 'plugreg repair' to rebuild it");
    } else if (state == OrderListState::Absent && !keys.empty()) {
        warn(L"the order list PluginsSeq is missing, so none of the " + std::to_wstring(keys.size()) +
             L" plugin keys can be listed; run 'plugreg repair' to rebuild it");
    }
}

}  // namespace

int listCommand(bool json) {
    PluginRegistry::OwnedPluginList list;
    if (!getPlugins(list.get())) {
        if (rootState() == RootState::Missing) {
            // No plugin was ever registered for this user: an empty list.
            writeOut(json ? L"[]\n" : L"");
            return kExitSuccess;
        }
        return fail(L"the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }
    if (list.get()->count == 0) explainAnEmptyListing();
    if (json) {
        nlohmann::json paths = nlohmann::json::array();
        for (const PluginListNode& node : list) {
            paths.push_back(toUtf8(std::wstring(node.units, node.length)));
        }
        std::wstring text;
        fromUtf8(paths.dump(2) + "\n", text);
        writeOut(text);
        return kExitSuccess;
    }
    std::wstring text;
    for (const PluginListNode& node : list) {
        // One line per plugin, whatever the path holds; --json gives it exactly.
        text += withControlsShown(std::wstring(node.units, node.length));
        text += L'\n';
    }
    writeOut(text);
    return kExitSuccess;
}

int countCommand() {
    const int count = getPluginsCount();
    // getPluginsCount gives 0 on failure too: a root that refuses reading is no empty list.
    if (count == 0 && rootState() == RootState::Refused) {
        return fail(L"the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }
    writeOut(std::to_wstring(count) + L"\n");
    return kExitSuccess;
}

}  // namespace plugreg::tool
