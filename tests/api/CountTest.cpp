// getPluginsCount through the loaded DLL, by name and by ordinal.
#include <gtest/gtest.h>

#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

// Runs each test twice: the parameter is true for the export found by ordinal, false for the one
// found by name.
class GetPluginsCount : public RegistryTest, public ::testing::WithParamInterface<bool> {
protected:
    int count() const {
        const auto& dllInstance = PluginRegistryDll::instance();
        return (GetParam() ? dllInstance.byOrdinal() : dllInstance.byName()).getPluginsCount();
    }
};

// The second key check looks higher up the path, so creating only the root's parents would fail
// too.
TEST_P(GetPluginsCount, IsZeroWithoutRootAndCreatesNothing) {
    EXPECT_EQ(count(), 0);
    EXPECT_FALSE(keyExists(kRoot));
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

TEST_P(GetPluginsCount, IsZeroForAnEmptyRoot) {
    createKey(kRoot);
    EXPECT_EQ(count(), 0);
}

// Three subkeys give 3 although the order list names a fourth that does not exist. With one
// deleted and the list overwritten by a string without its NUL, 2 remain.
TEST_P(GetPluginsCount, CountsEverySubkeyWhateverItHolds) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    createKey(underRoot(L"Other"));          // no prefix
    createKey(underRoot(L"plugin.b.dll"));   // no PluginPath
    writeOrder({L"plugin.zzz"});             // names another key
    EXPECT_EQ(count(), 3);
    deleteTree(underRoot(L"Other"));
    writeRaw(kRoot, L"PluginsSeq", REG_SZ, L"x", 2);
    EXPECT_EQ(count(), 2);
}

// Two plugin keys exist, so the 0 comes from the refused access; callers cannot tell it from an
// empty root.
TEST_P(GetPluginsCount, IsZeroWhenTheRootRefusesQueries) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    addPluginKey(L"plugin.b.dll", L"C:\\b.dll");
    AccessRestriction refuse(kRoot, KEY_SET_VALUE | KEY_CREATE_SUB_KEY);
    EXPECT_EQ(count(), 0);
}

INSTANTIATE_TEST_SUITE_P(Export, GetPluginsCount, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "ByOrdinal" : "ByName"; });

}  // namespace
