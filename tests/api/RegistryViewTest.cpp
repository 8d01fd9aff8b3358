// Which registry view the exports use. Wine, like 64-bit Windows below
// HKLM\Software, sends a 32-bit program's access below a key that has a
// Wow6432Node subkey into that subkey. With a Wow6432Node beside QuillDeskCare
// the 32-bit view has a plugin list of its own; the library must read and
// write the 64-bit one. On 32-bit Windows there is one view, and the
// Wow6432Node tree is merely a key the library never touches.
#include <gtest/gtest.h>

#include <functional>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;
using Paths = std::vector<std::wstring>;

const std::wstring kThirtyTwoBitRoot = L"Software\\Quillmarsh\\Wow6432Node\\QuillDeskCare\\FunctionalPlugins";

constexpr bool kSixtyFourBitProgram = sizeof(void*) == 8;

// 64-bit Windows has two views; 32-bit Windows, where only a 32-bit program
// runs outside WoW64, has one.
bool twoViews() {
    BOOL wow64 = FALSE;
    return kSixtyFourBitProgram || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

// plugin.a.dll's path as the given view of the root shows it.
std::wstring pathOfAInView(REGSAM view) {
    OwnedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, underRoot(L"plugin.a.dll").c_str(), 0, KEY_QUERY_VALUE | view,
                      &key.handle) != ERROR_SUCCESS) {
        return L"(no key)";
    }
    wchar_t text[64] = {};
    DWORD bytes = sizeof text - sizeof(wchar_t);
    const LSTATUS status =
        RegQueryValueExW(key.handle, L"PluginPath", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
    return status == ERROR_SUCCESS ? std::wstring(text) : L"(no value)";
}

// Every key and value of the 32-bit view's plugin list.
TreeSnapshot thirtyTwoBitTree() {
    TreeSnapshot tree = snapshotTree();
    for (auto entry = tree.begin(); entry != tree.end();) {
        entry = entry->first.rfind(kThirtyTwoBitRoot, 0) == 0 ? std::next(entry) : tree.erase(entry);
    }
    return tree;
}

struct ViewCase {
    const char* what;
    std::function<void()> callAndCheckResult;
    Names keysAfter;  // the plugin keys of the 64-bit view afterwards
    Names orderAfter;
};

class RegistryViews : public RegistryTest, public ::testing::WithParamInterface<ViewCase> {
protected:
    void SetUp() override {
        RegistryTest::SetUp();
        writeString(kThirtyTwoBitRoot + L"\\plugin.a.dll", L"PluginPath", L"C:\\32\\a.dll");
        writeString(kThirtyTwoBitRoot + L"\\plugin.z.dll", L"PluginPath", L"C:\\32\\z.dll");
        writeMultiString(kThirtyTwoBitRoot, L"PluginsSeq", {L"plugin.a.dll", L"plugin.z.dll"});
        addPluginKey(L"plugin.a.dll", L"C:\\64\\a.dll");
        addPluginKey(L"plugin.b.dll", L"C:\\64\\b.dll");
        writeOrder({L"plugin.b.dll", L"plugin.a.dll"});
        // What the view flags change here: under WoW64 the two views of the
        // same path are two keys; on 32-bit Windows they are one.
        ASSERT_EQ(pathOfAInView(KEY_WOW64_64KEY), L"C:\\64\\a.dll");
        ASSERT_EQ(pathOfAInView(KEY_WOW64_32KEY), twoViews() ? L"C:\\32\\a.dll" : L"C:\\64\\a.dll");
        ASSERT_EQ(pathOfAInView(0), pathOfAInView(kSixtyFourBitProgram ? KEY_WOW64_64KEY : KEY_WOW64_32KEY))
            << "the program's default view";
    }
};

TEST_P(RegistryViews, EveryExportUsesThe64BitViewAndLeavesThe32BitOneAlone) {
    const ViewCase& c = GetParam();
    const TreeSnapshot before = thirtyTwoBitTree();
    c.callAndCheckResult();
    EXPECT_EQ(subKeys(kRoot), c.keysAfter);
    EXPECT_EQ(storedOrder(), c.orderAfter);
    EXPECT_EQ(thirtyTwoBitTree(), before);
}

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

class RegistryViewFromNothing : public RegistryTest {};

TEST_F(RegistryViewFromNothing, RegistrationCreatesTheRootInThe64BitViewBesideA32BitOne) {
    // Only the 32-bit view's plugin list exists: the first registration makes
    // the 64-bit one from nothing.
    writeString(kThirtyTwoBitRoot + L"\\plugin.a.dll", L"PluginPath", L"C:\\32\\a.dll");
    writeMultiString(kThirtyTwoBitRoot, L"PluginsSeq", {L"plugin.a.dll"});
    const TreeSnapshot before = thirtyTwoBitTree();
    EXPECT_EQ(dll().registPlugin(-1, L"C:\\64\\n.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.n.dll"});
    EXPECT_EQ(storedOrder(), Names{L"plugin.n.dll"});
    EXPECT_EQ(thirtyTwoBitTree(), before);
    EXPECT_EQ(listPlugins().paths, Paths{L"C:\\64\\n.dll"});
}

}  // namespace
