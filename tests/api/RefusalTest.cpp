// Every export against refusals made with real DACLs, a registry link below
// the root, and inputs no caller needs: the result, the thread's last error and
// the raw registry after. A refused call changes nothing; a success leaves the
// last error as the caller set it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

// What the caller set before the call: a success must leave it.
constexpr DWORD kCallersLastError = 0xBEEF;

// Where the link points. It lies outside the plugin list, so a change here shows that a call went
// through the link.
const std::wstring kVictim = L"Software\\Victim";

// Two listed plugins, and a registry link below the root (named by the order
// list too) to a key outside the plugin list that holds a PluginPath of its
// own: following the link would list it, write into it or delete it.
class ExportRefusal : public RegistryTest {
protected:
    // The base set-up runs before the first registry write. The link comes last in the order list,
    // so the two ordinary plugins keep positions 0 and 1.
    void SetUp() override {
        RegistryTest::SetUp();
        // Loaded first: loading touches the last error that the tests set.
        (void)dll();
        addPluginKey(L"plugin.keep.dll", L"C:\\keep\\keep.dll");
        addPluginKey(L"plugin.old.dll", L"C:\\old\\old.dll");
        writeString(kVictim, L"PluginPath", L"C:\\victim\\victim.dll");
        createRegistryLink(underRoot(L"plugin.link.dll"), kVictim, scratch().path());
        writeOrder({L"plugin.keep.dll", L"plugin.old.dll", L"plugin.link.dll"});
    }

    // The call with the caller's last error set first; its result and last error.
    struct Outcome {
        int result;
        DWORD lastError;
    };
    // Reads the last error straight after the body returns, before an assertion can disturb it.
    // Locals of the body are destroyed by then, so releasing a plugin list inside it must not
    // change the last error either.
    static Outcome call(const std::function<int()>& body) {
        SetLastError(kCallersLastError);
        const int result = body();
        return Outcome{result, GetLastError()};
    }
};

// A refusal: which key gets which DACL for the call, and what the call is.
struct Refusal {
    const char* what;
    std::wstring restricted;  // below HKCU, or empty for no DACL
    // The rights that remain while the call runs. It is ignored when `restricted` is empty.
    DWORD allowed;
    // May be null, and is tested before it is called.
    std::function<void()> arrange;  // more raw state, before the snapshot
    std::function<int()> body;
    DWORD lastError;
};

// Uses WithParamInterface and not TestWithParam, because the fixture already derives from the
// gtest base class and must not inherit it twice.
class ExportRefusalTable : public ExportRefusal, public ::testing::WithParamInterface<Refusal> {};

TEST_P(ExportRefusalTable, GivesZeroItsReasonAndChangesNothing) {
    const Refusal& c = GetParam();
    // Arranged state belongs to the starting point, so it has to exist before the snapshot.
    if (c.arrange) c.arrange();
    const TreeSnapshot before = snapshotTree();
    Outcome outcome{};
    {
        // Lives only in this block: the last snapshot must be able to read a key whose DACL
        // withheld reading. The last error is already stored in `outcome` when the restriction's
        // destructor runs.
        std::unique_ptr<AccessRestriction> restriction;
        if (!c.restricted.empty()) restriction = std::make_unique<AccessRestriction>(c.restricted, c.allowed);
        outcome = call(c.body);
    }
    EXPECT_EQ(outcome.result, 0);
    EXPECT_EQ(outcome.lastError, c.lastError);
    EXPECT_EQ(snapshotTree(), before);
}

// The fixed parts take 3 + 9 = 12 units, so the total is exactly 32768, one more than the longest
// path accepted. The second string has 70000 units, which is also more than a 16-bit length can
// hold.
const std::wstring kTooLong = L"C:\\" + std::wstring(32768 - 12, L'p') + L"\\long.dll";
const std::wstring kFarTooLong = L"C:\\" + std::wstring(70000 - 12, L'p') + L"\\long.dll";

INSTANTIATE_TEST_SUITE_P(
    Registration, ExportRefusalTable,
    ::testing::Values(
        Refusal{"root_refuses_set_value", kRoot, KEY_READ | KEY_CREATE_SUB_KEY, nullptr,
                [] { return dll().registPlugin(0, L"C:\\new\\new.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"root_refuses_create_subkey", kRoot, KEY_READ | KEY_SET_VALUE, nullptr,
                [] { return dll().registPlugin(0, L"C:\\new\\new.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"root_refuses_query_value", kRoot, KEY_WRITE | KEY_ENUMERATE_SUB_KEYS, nullptr,
                [] { return dll().registPlugin(0, L"C:\\new\\new.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"root_refuses_enumerate", kRoot, KEY_WRITE | KEY_QUERY_VALUE, nullptr,
                [] { return dll().registPlugin(0, L"C:\\new\\new.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"existing_key_refuses_set_value", underRoot(L"plugin.old.dll"), KEY_READ, nullptr,
                [] { return dll().registPlugin(0, L"D:\\other\\old.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"existing_key_refuses_query_value", underRoot(L"plugin.old.dll"), KEY_WRITE, nullptr,
                [] { return dll().registPlugin(0, L"D:\\other\\old.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"key_is_a_registry_link", L"", 0, nullptr,
                [] { return dll().registPlugin(0, L"C:\\x\\link.dll"); }, 681 /* ERROR_STOPPED_ON_SYMLINK */},
        Refusal{"link_in_another_case", L"", 0, nullptr,
                [] { return dll().registPluginA(-1, "C:\\x\\LINK.DLL"); }, 681},
        Refusal{"path_over_32767_units", L"", 0, nullptr, [] { return dll().registPlugin(0, kTooLong.c_str()); },
                ERROR_FILENAME_EXCED_RANGE},
        Refusal{"path_of_70000_units", L"", 0, nullptr, [] { return dll().registPlugin(0, kFarTooLong.c_str()); },
                ERROR_FILENAME_EXCED_RANGE},
        Refusal{"narrow_path_of_70000_units", L"", 0, nullptr,
                [] {
                    // The path is pure ASCII, so copying each wide unit into a char loses nothing
                    // and the length stays 70000.
                    const std::string narrow(kFarTooLong.begin(), kFarTooLong.end());
                    return dll().registPluginA(0, narrow.c_str());
                },
                ERROR_FILENAME_EXCED_RANGE},
        Refusal{"control_character_in_a_folder", L"", 0, nullptr,
                [] { return dll().registPlugin(0, L"C:\\a\tb\\x.dll"); }, ERROR_INVALID_NAME},
        Refusal{"line_break_before_the_drive", L"", 0, nullptr,
                [] { return dll().registPlugin(0, L"\nC:\\x.dll"); }, ERROR_INVALID_NAME},
        Refusal{"folder", L"", 0, nullptr, [] { return dll().registPlugin(0, L"D:\\Tools\\"); }, ERROR_INVALID_NAME},
        Refusal{"unfit_file_name", L"", 0, nullptr, [] { return dll().registPlugin(0, L"C:\\a?.dll"); },
                ERROR_INVALID_NAME},
        Refusal{"narrow_folder", L"", 0, nullptr, [] { return dll().registPluginA(0, "D:\\Tools\\"); },
                ERROR_INVALID_NAME},
        Refusal{"null_path", L"", 0, nullptr, [] { return dll().registPlugin(0, nullptr); }, ERROR_INVALID_PARAMETER},
        Refusal{"null_narrow_path", L"", 0, nullptr, [] { return dll().registPluginA(0, nullptr); },
                ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.what); });

// A key with a subkey cannot be deleted, and the refusal must keep its order entry as well. With
// no plugin list at all the reason is ERROR_FILE_NOT_FOUND, and the call must not create the root
// on the way. An empty path counts as a bad name, a null one as a bad parameter.
INSTANTIATE_TEST_SUITE_P(
    Unregistration, ExportRefusalTable,
    ::testing::Values(
        Refusal{"root_refuses_set_value", kRoot, KEY_READ | KEY_CREATE_SUB_KEY, nullptr,
                [] { return dll().unRegistPlugin(L"C:\\old\\old.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"root_refuses_query_value", kRoot, KEY_WRITE | KEY_ENUMERATE_SUB_KEYS, nullptr,
                [] { return dll().unRegistPlugin(L"C:\\old\\old.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"key_has_a_subkey", L"", 0, [] { createKey(underRoot(L"plugin.old.dll\\settings")); },
                [] { return dll().unRegistPluginA("C:\\old\\old.dll"); }, ERROR_ACCESS_DENIED},
        Refusal{"no_plugin_list", L"", 0, [] { deleteTree(L"Software\\Quillmarsh"); },
                [] { return dll().unRegistPlugin(L"C:\\old\\old.dll"); }, ERROR_FILE_NOT_FOUND},
        Refusal{"folder", L"", 0, nullptr, [] { return dll().unRegistPlugin(L"C:\\old\\"); }, ERROR_INVALID_NAME},
        Refusal{"no_file_name", L"", 0, nullptr, [] { return dll().unRegistPlugin(L""); }, ERROR_INVALID_NAME},
        Refusal{"null_path", L"", 0, nullptr, [] { return dll().unRegistPlugin(nullptr); }, ERROR_INVALID_PARAMETER},
        Refusal{"null_narrow_path", L"", 0, nullptr, [] { return dll().unRegistPluginA(nullptr); },
                ERROR_INVALID_PARAMETER}),
    [](const auto& info) { return std::string(info.param.what); });

// Listing needs both rights on the root, to query values and to enumerate subkeys, so each is
// withheld in turn. The count is 0 in both of its rows, which a caller could take for an empty
// list; only the last error tells the difference.
INSTANTIATE_TEST_SUITE_P(
    Listing, ExportRefusalTable,
    ::testing::Values(
        Refusal{"root_refuses_query_value", kRoot, KEY_ENUMERATE_SUB_KEYS, nullptr,
                [] {
                    // Owned by the lambda, so the list is released before the last error is read.
                    PluginRegistry::OwnedPluginList list;
                    return dll().getPlugins(list.get());
                },
                ERROR_ACCESS_DENIED},
        Refusal{"root_refuses_enumerate", kRoot, KEY_QUERY_VALUE, nullptr,
                [] {
                    PluginRegistry::OwnedPluginList list;
                    return dll().getPlugins(list.get());
                },
                ERROR_ACCESS_DENIED},
        Refusal{"no_plugin_list", L"", 0, [] { deleteTree(L"Software\\Quillmarsh"); },
                [] {
                    PluginRegistry::OwnedPluginList list;
                    return dll().getPlugins(list.get());
                },
                ERROR_FILE_NOT_FOUND},
        Refusal{"null_list", L"", 0, nullptr, [] { return dll().getPlugins(nullptr); }, ERROR_INVALID_PARAMETER},
        Refusal{"list_without_sentinel", L"", 0, nullptr,
                [] {
                    // The head pointer is null. A list needs its sentinel node even when it is
                    // empty, so this is refused like a null list.
                    PluginList list{nullptr, 0};
                    return dll().getPlugins(&list);
                },
                ERROR_INVALID_PARAMETER},
        Refusal{"count_root_refuses_query_value", kRoot, KEY_ENUMERATE_SUB_KEYS, nullptr,
                [] { return dll().getPluginsCount(); }, ERROR_ACCESS_DENIED},
        Refusal{"count_no_plugin_list", L"", 0, [] { deleteTree(L"Software\\Quillmarsh"); },
                [] { return dll().getPluginsCount(); }, ERROR_FILE_NOT_FOUND}),
    [](const auto& info) { return std::string(info.param.what); });

// A narrow path that the thread's code page cannot convert exactly is refused
// before any registry access: even a root that refuses everything gives the
// conversion's reason, not the registry's.
struct NarrowRefusal {
    const char* what;
    // A language and not a full locale; the test adds the default sort order when it builds the
    // LCID.
    LANGID language;
    const char* path;
};

class NarrowPathRefusal : public ExportRefusal, public ::testing::WithParamInterface<NarrowRefusal> {};

TEST_P(NarrowPathRefusal, GivesZeroWithoutTouchingTheRegistry) {
    const NarrowRefusal& c = GetParam();
    const TreeSnapshot before = snapshotTree();
    Outcome registration{}, unregistration{};
    {
        // A mask of 0 grants nothing, so a call that opened the root before converting the path
        // would report ERROR_ACCESS_DENIED instead of the expected reason.
        AccessRestriction refuseAll(kRoot, 0);
        // Locale and last error both belong to the thread, so the calls and the reading of their
        // last error happen together on this one. The join comes before the restriction ends.
        std::thread([&] {
            SetThreadLocale(MAKELCID(c.language, SORT_DEFAULT));
            registration = call([&] { return dll().registPluginA(0, c.path); });
            unregistration = call([&] { return dll().unRegistPluginA(c.path); });
        }).join();
    }
    EXPECT_EQ(registration.result, 0);
    EXPECT_EQ(registration.lastError, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(unregistration.result, 0);
    EXPECT_EQ(unregistration.lastError, static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(snapshotTree(), before);
}

// In code page 932, 0x81 opens a two-byte character whose second byte is at least 0x40. The dot is
// 0x2E, and at the end of the string no second byte follows, so neither path converts.
INSTANTIATE_TEST_SUITE_P(
    Table, NarrowPathRefusal,
    ::testing::Values(NarrowRefusal{"cp932_lead_byte_swallowing_the_dot", MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT),
                                    "C:\\p\\x\x81.dll"},
                      NarrowRefusal{"cp932_lead_byte_at_the_end", MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT),
                                    "C:\\p\\x.dll\x81"},
                      NarrowRefusal{"cp1251_unassigned_byte", MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT),
                                    "C:\\p\\a\x98.dll"},
                      NarrowRefusal{"cp1252_unassigned_byte", MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US),
                                    "C:\\p\\a\x81.dll"}),
    [](const auto& info) { return std::string(info.param.what); });

// The counterpart of the refusals above: bytes 82 A0 are a complete character in this code page
// and become U+3042.
TEST_F(ExportRefusal, NarrowPathThatConvertsExactlyIsRegisteredUnderCodePage932) {
    std::thread([] {
        SetThreadLocale(MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT));
        EXPECT_EQ(dll().registPluginA(0, "C:\\p\\\x82\xA0.dll"), 1);
    }).join();
    // Index 0 puts the new plugin before the three entries from the set-up.
    EXPECT_EQ(storedOrder()->front(), L"plugin.\u3042.dll");
    // The length of 11 counts 5 units for the folder, 1 for the character, 4 for ".dll" and the
    // stored terminator, which a plain literal would drop from the string.
    EXPECT_EQ(readRaw(underRoot(L"plugin.\u3042.dll"), L"PluginPath")->units(), std::wstring(L"C:\\p\\\u3042.dll\0", 11));
}

// Successes leave the caller's last error; the link is never followed.

TEST_F(ExportRefusal, SuccessesLeaveTheCallersLastError) {
    // The order of the calls matters: the third one unregisters what this one registered.
    EXPECT_EQ(call([] { return dll().registPlugin(0, L"C:\\new\\new.dll"); }).lastError, kCallersLastError);
    EXPECT_EQ(call([] { return dll().registPluginA(-1, "C:\\new\\narrow.dll"); }).lastError, kCallersLastError);
    EXPECT_EQ(call([] { return dll().unRegistPlugin(L"C:\\new\\new.dll"); }).lastError, kCallersLastError);
    // Unregistering a name that has no key also leaves the last error alone, so it does not count
    // as a failure.
    EXPECT_EQ(call([] { return dll().unRegistPluginA("C:\\never\\registered.dll"); }).lastError, kCallersLastError);
    const Outcome listing = call([] {
        PluginRegistry::OwnedPluginList list;
        return dll().getPlugins(list.get());
    });
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.lastError, kCallersLastError);
    EXPECT_EQ(call([] { return dll().getPluginsCount(); }).lastError, kCallersLastError);
}

// The usual Windows pattern: a caller that sets 0 first tells "none" from "cannot read".
TEST_F(ExportRefusal, ACountOfZeroTellsNoneFromCannotRead) {
    // Leaves an empty root, so the first 0 is a true count.
    deleteTree(kRoot);
    createKey(kRoot);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(dll().getPluginsCount(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_SUCCESS));
    // Set up before the last error is cleared, so nothing that the restriction does to it can
    // reach the check. Enumeration alone is not enough for counting, which also needs
    // KEY_QUERY_VALUE.
    AccessRestriction refused(kRoot, KEY_ENUMERATE_SUB_KEYS);
    SetLastError(ERROR_SUCCESS);
    EXPECT_EQ(dll().getPluginsCount(), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ACCESS_DENIED));
}

TEST_F(ExportRefusal, ListingLeavesTheLinkOutAndTheCountCountsItAsASubkey) {
    const TreeSnapshot before = snapshotTree();
    // Two paths here against a count of 3 below: the count takes in subkeys that the listing
    // skips, so it is an upper bound for this state and not the list's length.
    EXPECT_EQ(listPlugins().paths, (Names{L"C:\\keep\\keep.dll", L"C:\\old\\old.dll"}));
    EXPECT_EQ(dll().getPluginsCount(), 3);
    EXPECT_EQ(snapshotTree(), before);
}

TEST_F(ExportRefusal, UnregistrationDeletesTheLinkItselfAndItsEntry) {
    // A copy taken before the call. Indexing a snapshot gives an empty entry for a missing key,
    // which would differ from this one because the key holds a PluginPath.
    const auto victimBefore = snapshotTree()[kVictim];
    // Neither the folder nor the case matches the link's key name; the file name alone selects it,
    // whatever its case.
    const Outcome outcome = call([] { return dll().unRegistPlugin(L"C:\\any\\Link.DLL"); });
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.lastError, kCallersLastError);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.keep.dll", L"plugin.old.dll"}));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.keep.dll", L"plugin.old.dll"}));
    EXPECT_EQ(snapshotTree()[kVictim], victimBefore);
    // Shows that the key the link pointed to still exists, next to the tree that holds the plugin
    // list.
    EXPECT_EQ(subKeys(L"Software"), (Names{L"Quillmarsh", L"Victim"}));
}

// The narrow export has to treat the link the same way, so the checks on result, last error, keys
// and order are repeated for it.
TEST_F(ExportRefusal, NarrowUnregistrationDeletesTheLinkItselfAndItsEntry) {
    const auto victimBefore = snapshotTree()[kVictim];
    const Outcome outcome = call([] { return dll().unRegistPluginA("C:\\any\\LINK.dll"); });
    EXPECT_EQ(outcome.result, 1);
    EXPECT_EQ(outcome.lastError, kCallersLastError);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.keep.dll", L"plugin.old.dll"}));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.keep.dll", L"plugin.old.dll"}));
    EXPECT_EQ(snapshotTree()[kVictim], victimBefore);
}

TEST_F(ExportRefusal, RegistrationBesideALinkPutsTheLinkInTheListAsASubkeyAndNeverFollowsIt) {
    const auto victimBefore = snapshotTree()[kVictim];
    EXPECT_EQ(dll().registPlugin(-1, L"C:\\new\\new.dll"), 1);
    // The link keeps its place in the order because it is a subkey of the root, and index -1 puts
    // the new plugin after it.
    EXPECT_EQ(storedOrder(), (Names{L"plugin.keep.dll", L"plugin.old.dll", L"plugin.link.dll", L"plugin.new.dll"}));
    EXPECT_EQ(listPlugins().paths, (Names{L"C:\\keep\\keep.dll", L"C:\\old\\old.dll", L"C:\\new\\new.dll"}));
    // The key must still be a link; had it been replaced by an ordinary key, the names in the
    // order list would look the same.
    EXPECT_TRUE(isRegistryLink(underRoot(L"plugin.link.dll")));
    EXPECT_EQ(snapshotTree()[kVictim], victimBefore);
}

TEST_F(ExportRefusal, PathOfTheLongestLengthIsRegisteredWhole) {
    // Leaves out the unit at position 3, the first 'p' after "C:\", so 32768 units become 32767.
    const std::wstring longest = kTooLong.substr(0, 3) + kTooLong.substr(4);
    ASSERT_EQ(longest.size(), 32767u);
    EXPECT_EQ(dll().registPlugin(0, longest.c_str()), 1);
    // The stored value has one unit more than the path, for the terminator, so the limit applies
    // to the path alone.
    EXPECT_EQ(readRaw(underRoot(L"plugin.long.dll"), L"PluginPath")->units(), longest + L'\0');
}

}  // namespace
