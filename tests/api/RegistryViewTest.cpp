// Which registry view the exports use: beside a 32-bit view's plugin list of
// its own, the library must read and write the 64-bit one.
#include <gtest/gtest.h>

#include <functional>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/RegistryViews.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;
using Paths = std::vector<std::wstring>;

// One export call and the state it must leave in the 64-bit view.
struct ViewCase {
    const char* what;
    // Each case checks its own result, because the calls return different things: a list of paths,
    // a count or a success flag.
    std::function<void()> callAndCheckResult;
    Names keysAfter;  // the plugin keys of the 64-bit view afterwards
    Names orderAfter;
};

class RegistryViews : public RegistryTest, public ::testing::WithParamInterface<ViewCase> {
protected:
    // An override replaces the base version, so the base set-up has to be called here by name,
    // before the lists are planted.
    void SetUp() override {
        RegistryTest::SetUp();
        plantAListInEachView();
    }
};

TEST_P(RegistryViews, EveryExportUsesThe64BitViewAndLeavesThe32BitOneAlone) {
    const ViewCase& c = GetParam();
    // Taken after planting and before the call, so a change made to the 32-bit view by the export
    // shows up in the last comparison.
    const TreeSnapshot before = thirtyTwoBitTree();
    c.callAndCheckResult();
    EXPECT_EQ(subKeys(kRoot), c.keysAfter);
    EXPECT_EQ(storedOrder(), c.orderAfter);
    EXPECT_EQ(thirtyTwoBitTree(), before);
}

// The 64-bit list starts as b, a. Registering z at 0 gives z, b, a; registering a again at 0 turns
// it into a, b; unregistering a leaves b. Listing and counting must leave both keys and order as
// they were.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistryViews,
    ::testing::Values(
        ViewCase{"list",
                 [] { EXPECT_EQ(listPlugins().paths, (Paths{L"C:\\64\\b.dll", L"C:\\64\\a.dll"})); },
                 {L"plugin.a.dll", L"plugin.b.dll"}, {L"plugin.b.dll", L"plugin.a.dll"}},
        ViewCase{"count", [] { EXPECT_EQ(dll().getPluginsCount(), 2); }, {L"plugin.a.dll", L"plugin.b.dll"},
                 {L"plugin.b.dll", L"plugin.a.dll"}},
        ViewCase{"register_new", [] { EXPECT_EQ(dll().registPlugin(0, L"C:\\64\\z.dll"), 1); },
                 {L"plugin.a.dll", L"plugin.b.dll", L"plugin.z.dll"},
                 {L"plugin.z.dll", L"plugin.b.dll", L"plugin.a.dll"}},
        ViewCase{"register_again", [] { EXPECT_EQ(dll().registPluginA(0, "C:\\64\\a.dll"), 1); },
                 {L"plugin.a.dll", L"plugin.b.dll"}, {L"plugin.a.dll", L"plugin.b.dll"}},
        ViewCase{"unregister", [] { EXPECT_EQ(dll().unRegistPlugin(L"C:\\64\\a.dll"), 1); }, {L"plugin.b.dll"},
                 {L"plugin.b.dll"}}),
    [](const auto& info) { return std::string(info.param.what); });

// Has no set-up of its own, so no list is planted and the 64-bit root is missing at the start.
class RegistryViewFromNothing : public RegistryTest {};

TEST_F(RegistryViewFromNothing, RegistrationCreatesTheRootInThe64BitViewBesideA32BitOne) {
    // Only the 32-bit view's plugin list exists: the first registration makes
    // the 64-bit one from nothing.
    writeString(kThirtyTwoBitRoot + L"\\plugin.a.dll", L"PluginPath", L"C:\\32\\a.dll");
    // The 32-bit list names a.dll and the call registers n.dll, so an entry taken over from the
    // wrong view would show in the new order list.
    writeMultiString(kThirtyTwoBitRoot, L"PluginsSeq", {L"plugin.a.dll"});
    const TreeSnapshot before = thirtyTwoBitTree();
    EXPECT_EQ(dll().registPlugin(-1, L"C:\\64\\n.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.n.dll"});
    EXPECT_EQ(storedOrder(), Names{L"plugin.n.dll"});
    EXPECT_EQ(thirtyTwoBitTree(), before);
    // Reading has to use the same view as writing, or the plugin just registered would not be
    // listed.
    EXPECT_EQ(listPlugins().paths, Paths{L"C:\\64\\n.dll"});
}

}  // namespace
