/*
 * Runs a random mix of plugin calls for one worker and compares the stored order list with a local
 * record of what that worker has registered. Each round picks a plugin and an action, makes the
 * call, changes the record only on success, and then reads the list back and tallies the
 * differences. The record covers only the worker's own names, so the checks hold while other
 * writers change the same list. A separate routine dumps the keys, values and listing as hex text.
 */
#include "OwnPluginsWorker.h"

#include <windows.h>

#include <algorithm>
#include <random>
#include <vector>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"

namespace testreg {

namespace {

constexpr int kOwnPlugins = 6;

// Worker 3 and plugin 2 give C:\w3\w3own2.dll, which ownKeyName must match with plugin.w3own2.dll.
// If the two drift apart, the order list check looks for the wrong name.
std::wstring ownPath(int worker, int plugin) {
    return L"C:\\w" + std::to_wstring(worker) + L"\\w" + std::to_wstring(worker) + L"own" + std::to_wstring(plugin) +
           L".dll";
}

std::wstring ownKeyName(int worker, int plugin) {
    return L"plugin.w" + std::to_wstring(worker) + L"own" + std::to_wstring(plugin) + L".dll";
}

}  // namespace

std::string WorkerTally::summary(int worker) const {
    return "worker " + std::to_string(worker) + ": " + std::to_string(calls) + " calls, " +
           std::to_string(failedCalls) + " failed, " + std::to_string(invalidOrderLists) + " invalid order lists, " +
           std::to_string(lostRegistrations) + " registrations lost, " + std::to_string(revivedRemovals) +
           " removals undone";
}

// The record starts with nothing registered, so none of this worker's names may be in the order
// list beforehand; one left there would count as an undone removal.
WorkerTally runOwnPluginsWorker(int worker, int calls) {
    // The seed depends only on the worker number (15839 for worker 2), so a worker repeats its own
    // choices from run to run.
    std::mt19937 random(static_cast<unsigned>(worker) * 7919u + 1u);
    std::vector<bool> registered(kOwnPlugins, false);
    WorkerTally tally;
    for (int call = 0; call < calls; ++call) {
        const int plugin = static_cast<int>(random() % kOwnPlugins);
        const std::wstring path = ownPath(worker, plugin);
        // Half of the plugins go through the narrow exports: both kinds take the lock.
        const bool narrow = plugin % 2 == 1;
        const std::string narrowPath(path.begin(), path.end());
        // Values 0 to 3 register, 4 and 5 unregister, 6 lists and 7 counts.
        const auto action = random() % 8;
        bool listed = false;
        std::vector<std::wstring> listing;
        int result = 0;
        if (action < 4) {
            // The cast comes before the subtraction, so the index runs from -4 to 35 instead of
            // wrapping round as unsigned.
            const int index = static_cast<int>(random() % 40) - 4;
            result = narrow ? dll().registPluginA(index, narrowPath.c_str()) : dll().registPlugin(index, path.c_str());
            if (result == 1) registered[plugin] = true;
        } else if (action < 6) {
            result = narrow ? dll().unRegistPluginA(narrowPath.c_str()) : dll().unRegistPlugin(path.c_str());
            if (result == 1) registered[plugin] = false;
        } else if (action == 6) {
            const Listing got = listPlugins();
            result = got.result;
            listing = got.paths;
            listed = true;
        } else {
            const int own = static_cast<int>(std::count(registered.begin(), registered.end(), true));
            // Others' keys come and go, but this worker's own keys are there.
            result = dll().getPluginsCount() >= own ? 1 : 0;
        }
        ++tally.calls;
        if (result != 1) ++tally.failedCalls;

        const auto raw = readRaw(kRoot, L"PluginsSeq");
        if (raw && !raw->isValidOrderList()) ++tally.invalidOrderLists;
        // Without a stored value the order is empty, so each plugin on record as registered counts
        // as lost, but no invalid list is counted.
        const std::vector<std::wstring> order = raw ? raw->multiString() : std::vector<std::wstring>{};
        for (int mine = 0; mine < kOwnPlugins; ++mine) {
            const bool named = std::find(order.begin(), order.end(), ownKeyName(worker, mine)) != order.end();
            if (registered[mine] && !named) ++tally.lostRegistrations;
            if (!registered[mine] && named) ++tally.revivedRemovals;
            // Only a listing round checks paths as well; a plugin missing from both places then
            // adds two.
            if (listed && registered[mine] &&
                std::find(listing.begin(), listing.end(), ownPath(worker, mine)) == listing.end()) {
                ++tally.lostRegistrations;
            }
        }
    }
    return tally;
}

namespace {

template <typename Unit>
void appendHex(std::string& out, const Unit* data, size_t count) {
    static const char kDigits[] = "0123456789abcdef";
    // Bytes come out in memory order, so on little-endian Windows the wide letter A appears as
    // 4100.
    const auto* bytes = reinterpret_cast<const unsigned char*>(data);
    for (size_t i = 0; i < count * sizeof(Unit); ++i) {
        out += kDigits[bytes[i] >> 4];
        out += kDigits[bytes[i] & 15];
    }
}

}  // namespace

std::string describeList() {
    std::string out;
    for (const auto& [key, values] : snapshotTree()) {
        // A backward search from position 0 can match only at the start, which makes this a prefix
        // test.
        if (key.rfind(kRoot, 0) != 0) continue;
        out += "key ";
        appendHex(out, key.data(), key.size());
        out += "\n";
        for (const auto& [name, value] : values) {
            out += "  value ";
            appendHex(out, name.data(), name.size());
            out += " type " + std::to_string(value.type) + " bytes ";
            appendHex(out, value.bytes.data(), value.bytes.size());
            out += "\n";
        }
    }
    const Listing listing = listPlugins();
    out += "getPlugins " + std::to_string(listing.result) + "\n";
    for (const std::wstring& path : listing.paths) {
        out += "  " + std::to_string(path.size()) + " ";
        appendHex(out, path.data(), path.size());
        out += "\n";
    }
    return out;
}

}  // namespace testreg
