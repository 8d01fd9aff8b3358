// unRegistPlugin and unRegistPluginA through the loaded DLL.
#include <gtest/gtest.h>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

// Supplies the starting point that many of these tests share: three plugins registered through the
// library itself, so that their keys and order list are in the form it writes.
class UnRegistPlugin : public RegistryTest {
protected:
    // Index -1 appends, so the order is a, b, c. The function must return void for ASSERT_EQ to
    // compile, and a failure ends this helper, not the test that called it.
    void registerThree() {
        ASSERT_EQ(dll().registPlugin(-1, L"C:\\p\\a.dll"), 1);
        ASSERT_EQ(dll().registPlugin(-1, L"C:\\p\\b.dll"), 1);
        ASSERT_EQ(dll().registPlugin(-1, L"C:\\p\\c.dll"), 1);
    }
};

TEST_F(UnRegistPlugin, RemovesTheKeyAndItsOrderEntryOnly) {
    registerThree();
    // Confirms the starting count, so the 2 checked further down is the effect of the removal.
    ASSERT_EQ(dll().getPluginsCount(), 3);
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\b.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.a.dll", L"plugin.c.dll"}));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.a.dll", L"plugin.c.dll"}));
    EXPECT_EQ(dll().getPluginsCount(), 2);
    EXPECT_EQ(listPlugins().paths, (Names{L"C:\\p\\a.dll", L"C:\\p\\c.dll"}));
}

TEST_F(UnRegistPlugin, SameFileNameInAnotherFolderRemovesIt) {
    registerThree();
    // The folder does not exist in any registered path; only the file name decides which key goes.
    // This call also covers the narrow export.
    EXPECT_EQ(dll().unRegistPluginA("Z:\\elsewhere\\a.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.b.dll", L"plugin.c.dll"}));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.b.dll", L"plugin.c.dll"}));
}

// A missing key is not an error. The call goes on to the order list, removes both entries for the
// name and returns 1.
TEST_F(UnRegistPlugin, NeverRegisteredStillPrunesALeftOverEntry) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    writeOrder({L"plugin.gone.dll", L"plugin.a.dll", L"plugin.gone.dll"});
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\gone.dll"), 1);
    EXPECT_EQ(storedOrder(), Names{L"plugin.a.dll"});
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.a.dll"});
}

TEST_F(UnRegistPlugin, KeyWithASubkeyOfItsOwnStaysWithItsEntryAndGivesZero) {
    registerThree();
    // A key that has subkeys cannot be removed by a plain registry delete, which makes the removal
    // fail.
    createKey(underRoot(L"plugin.b.dll\\settings"));
    // Cleared first, so an error code left by earlier calls cannot pass for this one's.
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\b.dll"), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
    EXPECT_TRUE(keyExists(underRoot(L"plugin.b.dll\\settings")));
    // The entry must outlive the failed delete; without it the plugin would still have its key but
    // lose its place in the order.
    EXPECT_EQ(storedOrder(), (Names{L"plugin.a.dll", L"plugin.b.dll", L"plugin.c.dll"}));
    EXPECT_EQ(listPlugins().paths, (Names{L"C:\\p\\a.dll", L"C:\\p\\b.dll", L"C:\\p\\c.dll"}));
}

TEST_F(UnRegistPlugin, LetterCaseDifferenceRemovesTheKeyAndEveryEntryNamingIt) {
    registerThree();
    // Three of the five entries name plugin.b.dll in different letter case. All three must go, not
    // just the first match or the one spelled like the key.
    writeOrder({L"plugin.a.dll", L"plugin.B.dll", L"plugin.b.dll", L"plugin.c.dll", L"plugin.b.DLL"});
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\z\\B.DLL"), 1);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.a.dll", L"plugin.c.dll"}));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.a.dll", L"plugin.c.dll"}));
    EXPECT_EQ(listPlugins().paths, (Names{L"C:\\p\\a.dll", L"C:\\p\\c.dll"}));
}

// Small sigma and final sigma share a capital letter in Greek, but the registry treats them as
// different names. The call finds no key for the final sigma, returns 1 and leaves the other
// plugin alone.
TEST_F(UnRegistPlugin, NameTheRegistryKeepsApartIsAnotherPlugin) {
    addPluginKey(L"plugin.\u03C3.dll", L"C:\\sigma.dll");
    writeOrder({L"plugin.\u03C3.dll"});
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\\u03C2.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.\u03C3.dll"});
    EXPECT_EQ(storedOrder(), Names{L"plugin.\u03C3.dll"});
}

// Unlike a missing plugin key, a missing root gives 0, and the call must not create the root while
// looking for it.
TEST_F(UnRegistPlugin, RootMissingGivesZeroAndCreatesNothing) {
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\a.dll"), 0);
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

TEST_F(UnRegistPlugin, RootRefusingWriteAccessGivesZeroAndChangesNothing) {
    registerThree();
    // Set before the first snapshot, so both snapshots read the tree under the same access.
    AccessRestriction readOnly(kRoot, KEY_READ);
    const TreeSnapshot before = snapshotTree();
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\a.dll"), 0);
    EXPECT_EQ(snapshotTree(), before);
}

TEST_F(UnRegistPlugin, AbsentOrderListIsWrittenEmpty) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\a.dll"), 1);
    const auto raw = readRaw(kRoot, L"PluginsSeq");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_MULTI_SZ));
    // An empty list is written as a single NUL, and the length is given because the literal alone
    // would make an empty string.
    EXPECT_EQ(raw->units(), std::wstring(L"\0", 1));
}

// The key is still removed and the call returns 1, but a list that cannot be read is not
// rewritten. This differs from an absent list, which is written empty, and from registration,
// which rebuilds it.
TEST_F(UnRegistPlugin, UnreadableOrderListIsLeftAsItIs) {
    for (DWORD type : {static_cast<DWORD>(REG_SZ), static_cast<DWORD>(REG_MULTI_SZ)}) {
        addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
        addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
        // As REG_MULTI_SZ, one final NUL only: malformed.
        writeRaw(kRoot, L"PluginsSeq", type, L"plugin.a.dll\0plugin.b.dll\0", 52);
        // Keeps the type along with the data, so a list rewritten under another type would also be
        // noticed.
        const auto before = readRaw(kRoot, L"PluginsSeq");
        EXPECT_EQ(dll().unRegistPlugin(L"C:\\a.dll"), 1);
        EXPECT_FALSE(keyExists(underRoot(L"plugin.a.dll")));
        EXPECT_EQ(readRaw(kRoot, L"PluginsSeq"), before) << "type " << type;
        // The next round plants its keys and value afresh, without leftovers from this one.
        deleteTree(kRoot);
    }
}

TEST_F(UnRegistPlugin, RootThatRefusesEnumerationStillHasTheKeyAndItsEntryRemoved) {
    registerThree();
    {
        // Everything unregistration needs of the root key, but no enumeration:
        // it judges the one key by name and reads the order list by value.
        AccessRestriction noEnumeration(kRoot, KEY_WRITE | KEY_QUERY_VALUE);
        // Needs no list of the root's subkeys; a version that enumerated them to find the key
        // would fail here.
        EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\b.dll"), 1);
    }
    EXPECT_FALSE(keyExists(underRoot(L"plugin.b.dll")));
    // Checked outside the inner block, where the restriction object no longer exists.
    EXPECT_EQ(storedOrder(), (Names{L"plugin.a.dll", L"plugin.c.dll"}));
}

TEST_F(UnRegistPlugin, UnregisteringTwiceIsHarmless) {
    registerThree();
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\a.dll"), 1);
    // The second call finds neither key nor entry and still returns 1, since the state asked for
    // is already there.
    EXPECT_EQ(dll().unRegistPlugin(L"C:\\p\\a.dll"), 1);
    EXPECT_EQ(storedOrder(), (Names{L"plugin.b.dll", L"plugin.c.dll"}));
}

// Paths that registration refuses as a whole still unregister the key their
// file name names, in case an older writer made one.
TEST_F(UnRegistPlugin, PathsThatRegistrationRefusesStillRemoveTheirKey) {
    // The folder part brings the path to 32,777 characters, while the file name stays an ordinary
    // x.dll.
    const std::wstring overLong = L"C:\\" + std::wstring(32768, L'p') + L"\\x.dll";
    // The first two paths have a control character outside the file name, so the part after the
    // last backslash still gives plugin.x.dll.
    for (const std::wstring& path : {std::wstring(L"C:\\a\tb\\x.dll"), std::wstring(L"\nC:\\x.dll"), overLong}) {
        addPluginKey(L"plugin.x.dll", L"C:\\x.dll");
        addPluginKey(L"plugin.keep.dll", L"C:\\keep.dll");
        writeOrder({L"plugin.x.dll", L"plugin.keep.dll"});
        // Makes sure the path really is one that registration refuses; otherwise the removal below
        // would prove nothing new.
        ASSERT_EQ(dll().registPlugin(0, path.c_str()), 0);
        // Reports the length instead of the path, which may hold control characters or run to
        // thousands of characters.
        EXPECT_EQ(dll().unRegistPlugin(path.c_str()), 1) << path.size();
        EXPECT_EQ(subKeys(kRoot), Names{L"plugin.keep.dll"});
        EXPECT_EQ(storedOrder(), Names{L"plugin.keep.dll"});
    }
}

}  // namespace
