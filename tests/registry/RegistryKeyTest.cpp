// RegistryKey against the real registry: opening, creating, closing, deleting,
// and the reads and writes of the two values with their validation.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "registry/RegistryLink.h"
#include "support/ImportRedirection.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"
#include "support/TestText.h"

using namespace plugreg;
using namespace testreg;

namespace {

// Drives RegistryKey through open, create, move, close and delete, and through its reads and
// writes of PluginsSeq and PluginPath, against a scratch registry. The raw helpers prepare or
// inspect the registry independently of the class, so an error in its reading cannot hide one in
// its writing. The queries take a count that is the buffer's capacity in code units on entry and
// the units read on return. Buffers are filled with kMarker beforehand, which shows how far a
// query wrote. Separate fixtures cover registry links and the two values.
constexpr CodeUnit kMarker = 0xbdbd;

class RegistryKeyTest : public RegistryTest {};

// The failed open leaves the object as it was built, with a null handle and view 0, so there is
// nothing for its destructor to close.
TEST_F(RegistryKeyTest, OpenOfMissingKeyFailsAndHoldsNothing) {
    RegistryKey key;
    EXPECT_EQ(key.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.handle(), nullptr);
    EXPECT_EQ(key.view(), 0u);
}

TEST_F(RegistryKeyTest, CreateMakesEveryMissingKeyOfTheRootPath) {
    // The parent has to be absent too, or the test would not show that create makes the
    // intermediate keys along with the last one.
    ASSERT_FALSE(keyExists(L"Software\\Quillmarsh"));
    RegistryKey key;
    ASSERT_EQ(key.create(kPluginsRootPath), ERROR_SUCCESS);
    EXPECT_NE(key.handle(), nullptr);
    EXPECT_EQ(key.view(), static_cast<REGSAM>(KEY_WOW64_64KEY));
    EXPECT_TRUE(keyExists(kRoot));
    EXPECT_EQ(subKeys(L"Software\\Quillmarsh"), std::vector<std::wstring>{L"QuillDeskCare"});
}

// The root path constant ends in its own backslash, so a name is appended directly. Adding another
// separator, or dropping that one, would put the key somewhere other than directly below the root.
TEST_F(RegistryKeyTest, PluginKeyPathHasOneBackslashBetweenRootAndName) {
    RegistryKey key;
    const WideString path = WideString(kPluginsRootPath) + u"plugin.Alpha.dll";
    ASSERT_EQ(key.create(path.c_str()), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.Alpha.dll"});
}

// The view is taken from the access mask given to open and is kept so that later calls on subkeys
// can use the same registry view. close resets it together with the handle.
TEST_F(RegistryKeyTest, OpenTakesTheViewBitsOfTheAccessMask) {
    createKey(kRoot);
    RegistryKey key;
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    EXPECT_EQ(key.view(), static_cast<REGSAM>(KEY_WOW64_64KEY));
    EXPECT_EQ(key.close(), ERROR_SUCCESS);
    EXPECT_EQ(key.handle(), nullptr);
    EXPECT_EQ(key.view(), 0u);
}

// Wine's RegCloseKey leaves GetLastError alone, so on its own it cannot show
// whether close restores it. This program's RegCloseKey, which the owner
// calls, closes and then sets an error of its own, as a platform function may.
using RegCloseKeyFunction = LSTATUS(WINAPI*)(HKEY);
// Kept at namespace scope because the replacement has the plain signature of RegCloseKey and can
// carry no state of its own.
RegCloseKeyFunction realRegCloseKey = nullptr;

// The status is saved before the error is set, so callers get the true result of the close and
// only the thread's last error is disturbed.
LSTATUS WINAPI regCloseKeyThatSetsAnError(HKEY key) {
    const LSTATUS status = realRegCloseKey(key);
    SetLastError(ERROR_GEN_FAILURE);
    return status;
}

// For its life, this program's RegCloseKey is regCloseKeyThatSetsAnError.
struct CloseThatSetsAnError {
    // The address that redirectImport returns is the one the replacement calls, so it has to be
    // stored before any key is closed through the redirected import.
    CloseThatSetsAnError() {
        realRegCloseKey = reinterpret_cast<RegCloseKeyFunction>(
            redirectImport("advapi32.dll", "RegCloseKey", reinterpret_cast<const void*>(&regCloseKeyThatSetsAnError)));
    }
    ~CloseThatSetsAnError() { redirectImport("advapi32.dll", "RegCloseKey", reinterpret_cast<const void*>(realRegCloseKey)); }
};

TEST_F(RegistryKeyTest, CloseKeepsLastErrorWhetherItClosesOrFails) {
    // Declared first and so destroyed last: the RegistryKey objects below are destroyed while the
    // replacement is still in place and realRegCloseKey is still valid.
    const CloseThatSetsAnError platform;
    createKey(kRoot);
    // With no handle there is nothing to close, and that counts as success.
    RegistryKey empty;
    SetLastError(1234);
    EXPECT_EQ(empty.close(), ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), 1234u);

    RegistryKey held;
    ASSERT_EQ(held.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    SetLastError(1234);
    EXPECT_EQ(held.close(), ERROR_SUCCESS);
    EXPECT_EQ(GetLastError(), 1234u);

    // A handle closed behind the owner's back: the close fails, and says so
    // only in its status.
    RegistryKey stale;
    ASSERT_EQ(stale.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    // Closes the handle while stale still believes it owns it. Nothing may be opened before
    // stale.close(), since a new key could be given the same handle value and the close would then
    // succeed.
    ASSERT_EQ(realRegCloseKey(stale.handle()), ERROR_SUCCESS);
    SetLastError(1234);
    EXPECT_EQ(stale.close(), ERROR_INVALID_HANDLE);
    EXPECT_EQ(GetLastError(), 1234u);

    // The destructor closes the same way.
    {
        RegistryKey scoped;
        ASSERT_EQ(scoped.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
        // The last statement of the block, so the destructor alone runs between setting the error
        // and checking it.
        SetLastError(1234);
    }
    EXPECT_EQ(GetLastError(), 1234u);
}

TEST_F(RegistryKeyTest, SecondOpenClosesTheFirstAndFailedOpenKeepsIt) {
    createKey(underRoot(L"plugin.a"));
    RegistryKey key;
    ASSERT_EQ(key.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    // Saved as a raw handle because the object gives it up at the next successful open, and the
    // test must still be able to probe it.
    const HKEY first = key.handle();

    // A failed open changes neither handle nor view, so a caller can try another path without
    // losing the key it holds.
    EXPECT_EQ(key.open(HKEY_CURRENT_USER, u"Software\\Missing", kRootReadAccess), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(key.handle(), first);
    EXPECT_EQ(key.view(), static_cast<REGSAM>(KEY_WOW64_64KEY));

    const WideString pluginPath = WideString(kPluginsRootPath) + u"plugin.a";
    EXPECT_EQ(key.open(HKEY_CURRENT_USER, pluginPath.c_str(), kPluginReadAccess), ERROR_SUCCESS);
    EXPECT_NE(key.handle(), nullptr);
    // The first handle is closed: using it now fails.
    DWORD subKeyCount = 0;
    EXPECT_EQ(RegQueryInfoKeyW(first, nullptr, nullptr, nullptr, &subKeyCount, nullptr, nullptr, nullptr, nullptr,
                               nullptr, nullptr, nullptr),
              ERROR_INVALID_HANDLE);
}

// After a move the source has a null handle and view 0, which leaves one owner to close the key.
// Both the move constructor and move assignment are covered, the latter into an empty object.
TEST_F(RegistryKeyTest, MoveHandsTheKeyOver) {
    createKey(kRoot);
    RegistryKey first;
    ASSERT_EQ(first.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    const HKEY handle = first.handle();
    RegistryKey second(std::move(first));
    EXPECT_EQ(first.handle(), nullptr);
    EXPECT_EQ(first.view(), 0u);
    EXPECT_EQ(second.handle(), handle);
    RegistryKey third;
    third = std::move(second);
    EXPECT_EQ(third.handle(), handle);
    EXPECT_EQ(second.handle(), nullptr);
}

// The name is relative to the held root key, not a path from HKEY_CURRENT_USER.
TEST_F(RegistryKeyTest, DeleteSubKeyRemovesTheKeyWithItsValues) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess), ERROR_SUCCESS);
    EXPECT_EQ(root.deleteSubKey(u"plugin.a"), ERROR_SUCCESS);
    EXPECT_FALSE(keyExists(underRoot(L"plugin.a")));
    EXPECT_NE(root.handle(), nullptr);  // the held key stays open
}

// A missing name is an error to the caller, and the sibling key shows that nothing else was
// removed in its place.
TEST_F(RegistryKeyTest, DeleteSubKeyOfMissingNameChangesNothing) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess), ERROR_SUCCESS);
    EXPECT_EQ(root.deleteSubKey(u"plugin.b"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.a"});
}

// Deletion is not recursive. The test asks just for some error, not a certain code, and checks
// that the inner key is still there.
TEST_F(RegistryKeyTest, DeleteSubKeyRefusesAKeyWithSubkeys) {
    createKey(underRoot(L"plugin.a\\inner"));
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess), ERROR_SUCCESS);
    EXPECT_NE(root.deleteSubKey(u"plugin.a"), ERROR_SUCCESS);
    EXPECT_TRUE(keyExists(underRoot(L"plugin.a\\inner")));
}

// --- registry links below the root ----------------------------------------

// A plugin key that is a registry link to a key outside the plugin list.
class RegistryLinkTest : public RegistryTest {
protected:
    // Lies outside the plugin root, so a change here can only come from an operation that followed
    // the link.
    const std::wstring kVictim = L"Software\\Victim";
    // The order matters: the base fixture sets up the scratch registry first, the root has to
    // exist before a link can be made below it, and the snapshot comes last so that it shows the
    // target as the tests find it.
    void SetUp() override {
        RegistryTest::SetUp();
        writeString(kVictim, L"Data", L"keep me");
        createKey(kRoot);
        createRegistryLink(underRoot(L"plugin.link.dll"), kVictim, scratch().path());
        // Without this check an ordinary key in the link's place could let the deletion test pass
        // without a link being involved.
        ASSERT_TRUE(isRegistryLink(underRoot(L"plugin.link.dll")));
        victimBefore_ = snapshotOf(kVictim);
    }
    // Indexing the map gives an empty entry for a path that is not in the tree, so a missing key
    // looks like one without values.
    std::map<std::wstring, RawValue> snapshotOf(const std::wstring& path) { return snapshotTree()[path]; }
    // Existence is checked on its own because the snapshot cannot tell a deleted key from an empty
    // one.
    void expectVictimUntouched() {
        EXPECT_TRUE(keyExists(kVictim));
        EXPECT_EQ(snapshotOf(kVictim), victimBefore_);
    }

private:
    std::map<std::wstring, RawValue> victimBefore_;
};

// Following the link here would delete the target and could leave the link behind. The list of
// subkeys shows that the link is gone, and the fixture's check shows that the target is not.
TEST_F(RegistryLinkTest, DeleteSubKeyDeletesTheLinkAndNotItsTarget) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess), ERROR_SUCCESS);
    EXPECT_EQ(root.deleteSubKey(u"plugin.link.dll"), ERROR_SUCCESS);
    EXPECT_EQ(subKeys(kRoot), std::vector<std::wstring>{L"plugin.a"});
    expectVictimUntouched();
}

// openItself stops at the link, while open follows it. Code that must know whether a plugin key is
// a link therefore has to use openItself before queryIsLink: on a handle from open the answer
// describes the target.
TEST_F(RegistryLinkTest, OpenItselfHoldsTheLinkAndTellsItIsOne) {
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    RegistryKey link;
    ASSERT_EQ(link.openItself(root.handle(), u"plugin.link.dll", kPluginReadAccess), ERROR_SUCCESS);
    bool isLink = false;
    EXPECT_EQ(link.queryIsLink(isLink), ERROR_SUCCESS);
    EXPECT_TRUE(isLink);
    // The target's value is not seen through the link opened itself.
    DWORD units = 16;
    CodeUnit buffer[16];
    EXPECT_EQ(link.queryPluginPath(buffer, units), ERROR_FILE_NOT_FOUND);

    RegistryKey followed;
    ASSERT_EQ(followed.open(root.handle(), u"plugin.link.dll", kPluginReadAccess), ERROR_SUCCESS);
    // isLink is still true from the query above, so a false result proves that this call wrote it.
    EXPECT_EQ(followed.queryIsLink(isLink), ERROR_SUCCESS);
    EXPECT_FALSE(isLink) << "a plain open lands in the target";
}

TEST_F(RegistryLinkTest, CreateItselfOpensTheLinkAndWritesNothingIntoTheTarget) {
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kWriteAccess | KEY_ENUMERATE_SUB_KEYS), ERROR_SUCCESS);
    RegistryKey link;
    // Starts as true, so the false expected below has to come from createItself and not from the
    // initial value.
    bool created = true;
    ASSERT_EQ(link.createItself(root.handle(), u"plugin.link.dll", kWriteAccess, created), ERROR_SUCCESS);
    EXPECT_FALSE(created);
    bool isLink = false;
    EXPECT_EQ(link.queryIsLink(isLink), ERROR_SUCCESS);
    EXPECT_TRUE(isLink);
    // The counterpart: for a name that does not exist, createItself makes an ordinary key and
    // reports created as true, so the flag tells a new key from one that was already there.
    RegistryKey fresh;
    ASSERT_EQ(fresh.createItself(root.handle(), u"plugin.new.dll", kWriteAccess, created), ERROR_SUCCESS);
    EXPECT_TRUE(created);
    EXPECT_EQ(fresh.queryIsLink(isLink), ERROR_SUCCESS);
    EXPECT_FALSE(isLink);
    expectVictimUntouched();
}

// An absent name is an answer and not an error: the status is ERROR_SUCCESS with kind Absent.
// PLUGIN.A finds plugin.a because the registry ignores letter case in key names.
TEST_F(RegistryLinkTest, SubKeyKindTellsAbsentKeyAndLink) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    struct Case {
        const CodeUnit* name;
        SubKeyKind kind;
    };
    for (const Case& c : {Case{u"plugin.a", SubKeyKind::Key}, Case{u"PLUGIN.A", SubKeyKind::Key},
                          Case{u"plugin.link.dll", SubKeyKind::Link}, Case{u"plugin.none", SubKeyKind::Absent}}) {
        SubKeyKind kind = SubKeyKind::Absent;
        EXPECT_EQ(querySubKeyKind(root.handle(), c.name, root.view(), kind), ERROR_SUCCESS);
        EXPECT_EQ(kind, c.kind) << wide(WideString(c.name));
    }
    // A key that exists but may not be opened gives an error, not Absent. Callers have to check
    // the status before they use the kind, or a refused key would pass for a missing one.
    AccessRestriction refused(underRoot(L"plugin.a"), KEY_SET_VALUE);
    SubKeyKind kind = SubKeyKind::Absent;
    EXPECT_EQ(querySubKeyKind(root.handle(), u"plugin.a", root.view(), kind), ERROR_ACCESS_DENIED);
}

// --- PluginsSeq ---------------------------------------------------------

class QueryPluginsSeq : public RegistryTest {
protected:
    // The root is created first because open does not create keys. The tests store values by other
    // means and read them through this one handle, which has read access only.
    void SetUp() override {
        RegistryTest::SetUp();
        createKey(kRoot);
        ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    }
    RegistryKey root;
};

// Two units is the smallest capacity accepted, even though a stored empty list may be a single
// NUL. On this refusal count keeps the capacity passed in, unlike the failures below, which set it
// to 0.
TEST(QueryPluginsSeqCapacity, BelowTwoIsRefusedBeforeAnyRegistryAccess) {
    // An empty RegistryKey would make any registry call fail with ERROR_INVALID_HANDLE.
    RegistryKey nothing;
    CodeUnit buffer[2] = {kMarker, kMarker};
    for (DWORD capacity : {0u, 1u}) {
        DWORD count = capacity;
        EXPECT_EQ(nothing.queryPluginsSeq(buffer, count), ERROR_INSUFFICIENT_BUFFER);
        EXPECT_EQ(count, capacity);
    }
    EXPECT_EQ(buffer[0], kMarker);
}

// The 16 passed in as capacity must not survive as a result: a caller that looked at count alone
// would take the unset buffer for data.
TEST_F(QueryPluginsSeq, MissingValueIsFileNotFoundWithCountZero) {
    CodeUnit buffer[16];
    DWORD count = 16;
    EXPECT_EQ(root.queryPluginsSeq(buffer, count), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
}

// count includes both final NULs, so a list of 6 units fits a capacity of exactly 6. The marker at
// index 6 shows that no extra NUL is added behind it.
TEST_F(QueryPluginsSeq, ExactFitReadsAndOneUnitLessIsMoreData) {
    writeMultiString(kRoot, L"PluginsSeq", {L"ab", L"c"});  // a b NUL c NUL NUL: 6 units
    std::vector<CodeUnit> buffer(8, kMarker);
    DWORD count = 6;
    ASSERT_EQ(root.queryPluginsSeq(buffer.data(), count), ERROR_SUCCESS);
    EXPECT_EQ(count, 6u);
    EXPECT_EQ(WideString(buffer.data(), 6), WideString(u"ab\0c\0\0", 6));
    EXPECT_EQ(buffer[6], kMarker);

    // The vector really has 8 units, but the call has to go by the capacity it is told. With 5 it
    // fails, sets count to 0 and reports the needed 6 through the optional third argument, enough
    // for a caller to enlarge its buffer and retry.
    count = 5;
    DWORD required = 0;
    EXPECT_EQ(root.queryPluginsSeq(buffer.data(), count, &required), ERROR_MORE_DATA);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(required, 6u);
}

// Holds bytes instead of code units so that a value can have an odd length, which no string of
// units could express.
struct RawSeqCase {
    const char* what;
    DWORD type;
    std::vector<BYTE> bytes;
    Status expected;
    DWORD expectedCount;
};

// The length is given because the texts contain NULs: bytesOf(L"a\0b\0\0", 5) gives 10 bytes. It
// may not exceed the literal's own length, its implicit NUL included.
std::vector<BYTE> bytesOf(const wchar_t* text, std::size_t units) {
    const BYTE* raw = reinterpret_cast<const BYTE*>(text);
    return std::vector<BYTE>(raw, raw + units * 2);
}

class QueryPluginsSeqRaw : public QueryPluginsSeq, public ::testing::WithParamInterface<RawSeqCase> {};

TEST_P(QueryPluginsSeqRaw, ValidatesWhatTheRegistryHolds) {
    const RawSeqCase& c = GetParam();
    writeRaw(kRoot, L"PluginsSeq", c.type, c.bytes.data(), static_cast<DWORD>(c.bytes.size()));
    // The fixture holds exactly these bytes, no NUL added by the platform.
    ASSERT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes, c.bytes);
    std::vector<CodeUnit> buffer(64, kMarker);
    DWORD count = 64;
    EXPECT_EQ(root.queryPluginsSeq(buffer.data(), count), c.expected);
    EXPECT_EQ(count, c.expectedCount);
}

// Each failing row breaks one rule of a valid block: the type is REG_MULTI_SZ, the size is a whole
// number of units and not 0, and the text ends in two NULs or is a single NUL. The two rows of
// another type hold well-formed text, so the type alone makes them fail. Refused data gives count
// 0.
INSTANTIATE_TEST_SUITE_P(
    Table, QueryPluginsSeqRaw,
    ::testing::Values(RawSeqCase{"zero_bytes", REG_MULTI_SZ, {}, ERROR_INVALID_DATA, 0},
                      RawSeqCase{"odd_length", REG_MULTI_SZ, {'a', 0, 0, 0, 0}, ERROR_INVALID_DATA, 0},
                      RawSeqCase{"single_nul", REG_MULTI_SZ, bytesOf(L"\0", 1), ERROR_SUCCESS, 1},
                      RawSeqCase{"single_unit_not_nul", REG_MULTI_SZ, bytesOf(L"a", 1), ERROR_INVALID_DATA, 0},
                      RawSeqCase{"one_final_nul", REG_MULTI_SZ, bytesOf(L"a\0", 2), ERROR_INVALID_DATA, 0},
                      RawSeqCase{"unterminated", REG_MULTI_SZ, bytesOf(L"ab", 2), ERROR_INVALID_DATA, 0},
                      RawSeqCase{"well_formed", REG_MULTI_SZ, bytesOf(L"a\0b\0\0", 5), ERROR_SUCCESS, 5},
                      RawSeqCase{"type_sz", REG_SZ, bytesOf(L"a\0\0", 3), ERROR_INVALID_DATA, 0},
                      RawSeqCase{"type_binary", REG_BINARY, bytesOf(L"a\0\0", 3), ERROR_INVALID_DATA, 0}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(QueryPluginsSeq, SetPluginsSeqWritesUpToTheFirstEmptyString) {
    RegistryKey writer;
    ASSERT_EQ(writer.create(kPluginsRootPath), ERROR_SUCCESS);
    // The explicit length keeps the "b" behind the empty string in memory. setPluginsSeq receives
    // only a pointer and has to find the end itself, so it stores 3 of these 6 units.
    const WideString block(u"a\0\0b\0\0", 6);
    ASSERT_EQ(writer.setPluginsSeq(block.c_str()), ERROR_SUCCESS);
    const auto raw = readRaw(kRoot, L"PluginsSeq");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(raw->units(), std::wstring(L"a\0\0", 3));

    ASSERT_EQ(writer.setPluginsSeq(u""), ERROR_SUCCESS);
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes, bytesOf(L"\0", 1));

    // A null pointer is refused and does not count as an empty list: the value stored just before
    // remains.
    EXPECT_EQ(writer.setPluginsSeq(nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes, bytesOf(L"\0", 1));
}

// --- PluginPath ---------------------------------------------------------

class QueryPluginPath : public RegistryTest {
protected:
    // The key is made without a PluginPath value, which the missing-value test relies on; the
    // others add one with store.
    void SetUp() override {
        RegistryTest::SetUp();
        createKey(underRoot(L"plugin.a"));
        const WideString path = WideString(kPluginsRootPath) + u"plugin.a";
        ASSERT_EQ(plugin.open(HKEY_CURRENT_USER, path.c_str(), kPluginReadAccess), ERROR_SUCCESS);
    }
    // Reads the value back to make sure that the registry holds exactly these bytes, since a NUL
    // added on the way would turn unterminated text into valid text. It returns void because
    // ASSERT_EQ needs that.
    void store(DWORD type, const std::vector<BYTE>& bytes) {
        writeRaw(underRoot(L"plugin.a"), L"PluginPath", type, bytes.data(), static_cast<DWORD>(bytes.size()));
        ASSERT_EQ(readRaw(underRoot(L"plugin.a"), L"PluginPath")->bytes, bytes);
    }
    RegistryKey plugin;
};

// A REG_SZ value may hold no bytes at all, not even a NUL. The query then supplies the NUL itself
// but does not count it, so count is 0 while buffer[0] is written.
TEST_F(QueryPluginPath, EmptyValueReadsAsEmptyText) {
    store(REG_SZ, {});
    CodeUnit buffer[4] = {kMarker, kMarker, kMarker, kMarker};
    DWORD count = 4;
    EXPECT_EQ(plugin.queryPluginPath(buffer, count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(buffer[0], u'\0');
    EXPECT_EQ(buffer[1], kMarker);
}

// Capacity 0 is allowed here, unlike for PluginsSeq. The NUL is written only where there is room
// for it, so the guard keeps its marker and the call still succeeds.
TEST_F(QueryPluginPath, EmptyValueIntoNoRoomWritesNothing) {
    store(REG_SZ, {});
    CodeUnit guard = kMarker;
    DWORD count = 0;
    EXPECT_EQ(plugin.queryPluginPath(&guard, count), ERROR_SUCCESS);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(guard, kMarker);
}

// The stored text has 12 units and its NUL makes 13. count comes back as 13, the length of the
// text as stored with %TEMP% in it. A capacity of 12 has no room for the NUL and is refused, with
// the needed 13 in required.
TEST_F(QueryPluginPath, ExpandSzIsAcceptedAndLongerThanBufferIsMoreData) {
    store(REG_EXPAND_SZ, bytesOf(L"%TEMP%\\a.dll\0", 13));
    std::vector<CodeUnit> buffer(13, kMarker);
    DWORD count = 13;
    ASSERT_EQ(plugin.queryPluginPath(buffer.data(), count), ERROR_SUCCESS);
    EXPECT_EQ(count, 13u);
    count = 12;
    DWORD required = 0;
    EXPECT_EQ(plugin.queryPluginPath(buffer.data(), count, &required), ERROR_MORE_DATA);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(required, 13u);
}

// The first two values have a type that is not text. The last two are REG_SZ, one without a final
// NUL and one of 3 bytes, which is not a whole number of units. The buffer would hold any of them,
// so size is not the reason for the refusal.
TEST_F(QueryPluginPath, RefusesOtherTypesAndUnterminatedText) {
    std::vector<CodeUnit> buffer(16, kMarker);
    for (const auto& [type, bytes] : std::vector<std::pair<DWORD, std::vector<BYTE>>>{
             {REG_MULTI_SZ, bytesOf(L"a\0\0", 3)},
             {REG_DWORD, {1, 0, 0, 0}},
             {REG_SZ, bytesOf(L"ab", 2)},
             {REG_SZ, {'a', 0, 0}}}) {
        store(type, bytes);
        DWORD count = 16;
        EXPECT_EQ(plugin.queryPluginPath(buffer.data(), count), ERROR_INVALID_DATA) << "type " << type;
        EXPECT_EQ(count, 0u);
    }
}

TEST_F(QueryPluginPath, MissingValueIsFileNotFound) {
    std::vector<CodeUnit> buffer(16);
    DWORD count = 16;
    EXPECT_EQ(plugin.queryPluginPath(buffer.data(), count), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(count, 0u);
}

// The stored size includes the NUL: 14 units of text become 15, or 30 bytes. Empty text is stored
// as one NUL of 2 bytes, not as a value without data, and a null pointer is refused with the
// earlier value left in place.
TEST_F(RegistryKeyTest, SetPluginPathWritesTextAndNulAsRegSz) {
    RegistryKey key;
    const WideString path = WideString(kPluginsRootPath) + u"plugin.a";
    ASSERT_EQ(key.create(path.c_str()), ERROR_SUCCESS);

    ASSERT_EQ(key.setPluginPath(u"D:\\Tools\\a.dll"), ERROR_SUCCESS);
    auto raw = readRaw(underRoot(L"plugin.a"), L"PluginPath");
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
    EXPECT_EQ(raw->bytes, bytesOf(L"D:\\Tools\\a.dll\0", 15));

    ASSERT_EQ(key.setPluginPath(u""), ERROR_SUCCESS);
    EXPECT_EQ(readRaw(underRoot(L"plugin.a"), L"PluginPath")->bytes.size(), 2u);

    EXPECT_EQ(key.setPluginPath(nullptr), ERROR_INVALID_DATA);
    EXPECT_EQ(readRaw(underRoot(L"plugin.a"), L"PluginPath")->bytes.size(), 2u);
}

// --- Subkeys ------------------------------------------------------------

TEST_F(RegistryKeyTest, EnumerationAndCountSeeEverySubkey) {
    // The longest name the registry allows, to show that neither the enumeration nor the count
    // stumbles over it.
    const std::wstring longest(255, L'n');
    for (const std::wstring& name : {std::wstring(L"plugin.a"), std::wstring(L"Other"), longest}) {
        createKey(underRoot(name));
    }
    RegistryKey root;
    ASSERT_EQ(root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess), ERROR_SUCCESS);
    std::vector<WideString> names;
    ASSERT_EQ(root.enumerateSubKeyNames(names), ERROR_SUCCESS);
    // The registry promises no order of enumeration, so the names are sorted before the
    // comparison. By code unit 'O' comes before 'n', and 'n' before 'p'.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<WideString>{u"Other", u16(longest), u"plugin.a"}));
    DWORD count = 0;
    ASSERT_EQ(root.countSubKeys(count), ERROR_SUCCESS);
    EXPECT_EQ(count, 3u);
}

}  // namespace
