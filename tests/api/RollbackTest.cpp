// The real exports, built from the library's own sources into this program,
// with one registry write (a key created or a value set) made to fail in
// turn, as a full registry or a refusal of the moment would: whichever step
// fails, registration returns 0 with that step's status as the last error, and
// the registry is as it was before the call.
#include <gtest/gtest.h>

#include <functional>

#include "PluginRegistry.h"
#include "support/ImportRedirection.h"
#include "support/ListedPaths.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

// What a failed write reports: the registry is out of room.
constexpr LSTATUS kInjected = ERROR_NO_SYSTEM_RESOURCES;

struct WriteFailure {
    bool armed = false;
    int remaining = 0;
    bool fired = false;
};
WriteFailure failure;

bool failThisWrite() {
    if (!failure.armed || failure.fired) return false;
    if (failure.remaining-- > 0) return false;
    failure.fired = true;
    return true;
}

using RegSetValueExWFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, DWORD, const BYTE*, DWORD);
using RegCreateKeyExWFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, DWORD, LPWSTR, DWORD, REGSAM,
                                                 const SECURITY_ATTRIBUTES*, PHKEY, LPDWORD);
RegSetValueExWFunction realSetValue = nullptr;
RegCreateKeyExWFunction realCreateKey = nullptr;

LSTATUS WINAPI setValueThatMayFail(HKEY key, LPCWSTR name, DWORD reserved, DWORD type, const BYTE* data, DWORD bytes) {
    return failThisWrite() ? kInjected : realSetValue(key, name, reserved, type, data, bytes);
}

LSTATUS WINAPI createKeyThatMayFail(HKEY parent, LPCWSTR name, DWORD reserved, LPWSTR keyClass, DWORD options,
                                    REGSAM access, const SECURITY_ATTRIBUTES* security, PHKEY key,
                                    LPDWORD disposition) {
    if (failThisWrite()) return kInjected;
    return realCreateKey(parent, name, reserved, keyClass, options, access, security, key, disposition);
}

// The write after `successes` successful ones fails during `call`.
struct FailedCall {
    int result;
    DWORD lastError;
    bool failed;
};
FailedCall callWithWriteFailingAfter(int successes, const std::function<int()>& call) {
    if (realSetValue == nullptr) {
        realSetValue = reinterpret_cast<RegSetValueExWFunction>(
            redirectImport("advapi32.dll", "RegSetValueExW", reinterpret_cast<const void*>(&setValueThatMayFail)));
        realCreateKey = reinterpret_cast<RegCreateKeyExWFunction>(
            redirectImport("advapi32.dll", "RegCreateKeyExW", reinterpret_cast<const void*>(&createKeyThatMayFail)));
    }
    failure = WriteFailure{true, successes, false};
    SetLastError(ERROR_SUCCESS);
    const int result = call();
    const DWORD lastError = GetLastError();
    failure.armed = false;
    return FailedCall{result, lastError, failure.fired};
}

struct RollbackCase {
    const char* what;
    std::function<void()> arrange;
    std::function<int()> call;
    int leastWrites;  // the writes a successful call makes
};

class RegistrationRollback : public RegistryTest, public ::testing::WithParamInterface<RollbackCase> {};

// Whether `after` is `before` plus, at most, the root's parents without values:
// a failed registration deletes the root it created, not the keys above it.
bool sameApartFromRootParents(const TreeSnapshot& before, TreeSnapshot after) {
    for (const wchar_t* parent : {L"Software", L"Software\\Quillmarsh", L"Software\\Quillmarsh\\QuillDeskCare"}) {
        const auto found = after.find(parent);
        if (before.count(parent) == 0 && found != after.end() && found->second.empty()) after.erase(found);
    }
    return after == before;
}

TEST_P(RegistrationRollback, EveryFailingWriteLeavesTheRegistryAsBefore) {
    const RollbackCase& c = GetParam();
    int failures = 0;
    for (int successes = 0;; ++successes) {
        ASSERT_LT(successes, 50) << "the call never completed";
        deleteTree(L"Software");
        c.arrange();
        const TreeSnapshot before = snapshotTree();
        const FailedCall call = callWithWriteFailingAfter(successes, c.call);
        SCOPED_TRACE("write " + std::to_string(successes) + " failing");
        if (!call.failed) {
            EXPECT_EQ(call.result, 1);
            break;
        }
        ++failures;
        EXPECT_EQ(call.result, 0);
        EXPECT_EQ(call.lastError, static_cast<DWORD>(kInjected));
        EXPECT_TRUE(sameApartFromRootParents(before, snapshotTree()));
    }
    EXPECT_GE(failures, c.leastWrites);
}

void arrangeTwoPlugins() {
    addPluginKey(L"plugin.keep.dll", L"C:\\keep\\keep.dll");
    addPluginKey(L"plugin.old.dll", L"C:\\old\\old.dll");
    writeOrder({L"plugin.keep.dll", L"plugin.old.dll"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, RegistrationRollback,
    ::testing::Values(
        // The root opened, the order list written, the key created, its path set.
        RollbackCase{"new_plugin", arrangeTwoPlugins, [] { return registPlugin(1, L"C:\\new\\new.dll"); }, 4},
        RollbackCase{"new_plugin_narrow", arrangeTwoPlugins, [] { return registPluginA(-1, "C:\\new\\new.dll"); }, 4},
        RollbackCase{"existing_plugin_at_another_path", arrangeTwoPlugins,
                     [] { return registPlugin(0, L"D:\\other\\old.dll"); }, 4},
        RollbackCase{"existing_key_without_a_path",
                     [] {
                         arrangeTwoPlugins();
                         createKey(underRoot(L"plugin.bare.dll"));
                     },
                     [] { return registPlugin(0, L"C:\\bare\\bare.dll"); }, 4},
        RollbackCase{"order_list_of_the_wrong_type",
                     [] {
                         addPluginKey(L"plugin.keep.dll", L"C:\\keep\\keep.dll");
                         writeString(kRoot, L"PluginsSeq", L"plugin.keep.dll");
                     },
                     [] { return registPlugin(0, L"C:\\new\\new.dll"); }, 4},
        RollbackCase{"no_plugin_list_yet", [] {}, [] { return registPlugin(0, L"C:\\new\\new.dll"); }, 4}),
    [](const auto& info) { return std::string(info.param.what); });

class UnregistrationOrder : public RegistryTest {};

// The key goes first; an order list that then cannot be written keeps the
// entry, which lists nothing, and the call says it is not done.
TEST_F(UnregistrationOrder, AFailedListWriteAfterTheKeyWentGivesZeroAndAStaleEntry) {
    arrangeTwoPlugins();
    const FailedCall call = callWithWriteFailingAfter(0, [] { return unRegistPlugin(L"C:\\old\\old.dll"); });
    ASSERT_TRUE(call.failed);
    EXPECT_EQ(call.result, 0);
    EXPECT_EQ(call.lastError, static_cast<DWORD>(kInjected));
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.keep.dll"});
    EXPECT_EQ(storedOrder(), (Names{L"plugin.keep.dll", L"plugin.old.dll"}));
    PluginRegistry::OwnedPluginList list;
    EXPECT_EQ(getPlugins(list.get()), 1);
    EXPECT_EQ(elementsOf(*list.get()), Names{L"C:\\keep\\keep.dll"});
    // A second call finds no key and takes the entry out.
    EXPECT_EQ(unRegistPlugin(L"C:\\old\\old.dll"), 1);
    EXPECT_EQ(storedOrder(), Names{L"plugin.keep.dll"});
}

}  // namespace
