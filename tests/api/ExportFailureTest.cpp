// The real exports, built from the library's own sources into this program
// with memory that runs out on demand: whichever allocation fails, the export
// returns 0, lets no exception out, closes every key, and getPlugins leaves
// the caller's list empty, also when it had already appended to it, and
// leaves ERROR_NOT_ENOUGH_MEMORY as the last error.
#include <gtest/gtest.h>

#include <functional>
#include <optional>

#include "FailingAllocation.h"
#include "PluginRegistry.h"
#include "support/HandleProbe.h"
#include "support/ListedPaths.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Paths = std::vector<std::wstring>;
const Paths kListed{L"C:\\p\\a.dll", L"C:\\p\\b.dll", L"C:\\p\\c.dll"};

void buildRegisteredState() {
    deleteTree(L"Software\\Quillmarsh");
    addPluginKey(L"plugin.a.dll", kListed[0]);
    addPluginKey(L"plugin.b.dll", kListed[1]);
    addPluginKey(L"plugin.c.dll", kListed[2]);
    writeOrder({L"plugin.a.dll", L"plugin.b.dll", L"plugin.c.dll"});
}

struct ExportCase {
    const char* what;
    std::function<int(PluginList*)> call;
    bool isListing;
    bool keepsTree;  // a failed call leaves the registry as it was: the listing, and registration's undo
};

class ExportOutOfMemory : public RegistryTest, public ::testing::WithParamInterface<ExportCase> {};

// The call with its `successes`-th allocation failing, from the registered
// state; what became of it.
struct FailedCall {
    int result;
    DWORD lastError;
    AllocationFailureReport report;
    std::vector<std::wstring> listed;
    bool treeKept;  // judged where the case keeps the tree
};

FailedCall callFailingAt(const ExportCase& c, std::size_t successes) {
    buildRegisteredState();
    const std::optional<TreeSnapshot> before = c.keepsTree ? std::optional<TreeSnapshot>(snapshotTree()) : std::nullopt;
    PluginRegistry::OwnedPluginList list;
    failAllocationAfter(successes);
    SetLastError(ERROR_SUCCESS);
    const int result = c.call(list.get());
    const DWORD lastError = GetLastError();
    const AllocationFailureReport report = disarmAllocationFailure();
    const bool treeKept = !before || snapshotTree() == *before;
    return FailedCall{result, lastError, report, elementsOf(*list.get()), treeKept};
}

TEST_P(ExportOutOfMemory, EveryFailingAllocationGivesZeroAndLeavesNothingOpen) {
    const ExportCase& c = GetParam();
    constexpr std::size_t kProbeDepth = 64;
    constexpr std::size_t kMostAllocations = 5000;
    // One sweep unchecked first: the runtime's first exceptions thrown from
    // each place, and gtest's first trace on this thread (a thread-local with
    // a watcher thread), take handles of their own once per process.
    for (std::size_t successes = 0; successes < kMostAllocations; ++successes) {
        SCOPED_TRACE("warm-up");
        if (!callFailingAt(c, successes).report.failed) break;
    }
    const std::vector<ULONG_PTR> handles = freeHandleValues(kProbeDepth);
    std::size_t failures = 0;
    bool failedAfterAppending = false;
    for (std::size_t successes = 0;; ++successes) {
        ASSERT_LT(successes, kMostAllocations) << "the call never completed";
        const FailedCall call = callFailingAt(c, successes);
        SCOPED_TRACE("allocation " + std::to_string(successes) +
                     (call.report.failedInHeapAlloc ? " (HeapAlloc)" : ""));
        if (!call.report.failed) {
            EXPECT_EQ(call.result, 1);
            if (c.isListing) {
                EXPECT_EQ(call.listed, kListed);
            }
            break;
        }
        ++failures;
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.lastError, static_cast<DWORD>(ERROR_NOT_ENOUGH_MEMORY));
        EXPECT_EQ(freeHandleValues(kProbeDepth), handles);
        EXPECT_TRUE(call.treeKept);
        if (c.isListing) {
            EXPECT_TRUE(call.listed.empty());
            // A node and its text make one element: two blocks before the failure.
            if (call.report.failedInHeapAlloc && call.report.heapBlocksBeforeIt >= 2) failedAfterAppending = true;
        }
    }
    EXPECT_GT(failures, 0u) << "no allocation was made: the case tests nothing";
    if (c.isListing) {
        EXPECT_TRUE(failedAfterAppending) << "no failure came after the list was partly filled";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Table, ExportOutOfMemory,
    ::testing::Values(ExportCase{"getPlugins", [](PluginList* list) { return getPlugins(list); }, true, true},
                      ExportCase{"registPlugin", [](PluginList*) { return registPlugin(1, L"D:\\new\\d.dll"); }, false, true},
                      ExportCase{"registPluginA", [](PluginList*) { return registPluginA(-1, "D:\\new\\e.dll"); }, false, true},
                      ExportCase{"unRegistPlugin", [](PluginList*) { return unRegistPlugin(L"C:\\p\\b.dll"); }, false, false},
                      ExportCase{"unRegistPluginA", [](PluginList*) { return unRegistPluginA("C:\\p\\a.dll"); }, false, false}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
