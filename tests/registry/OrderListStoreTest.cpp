// The order list and the key-name set between the registry and memory.
#include <gtest/gtest.h>

#include <vector>

#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"
#include "support/TestText.h"

using namespace plugreg;
using namespace testreg;

namespace {

// Puts known lists and subkeys into a scratch registry with the raw support helpers, then checks
// what the store functions load, collect and write against literal units and byte counts. The read
// tests go from raw bytes to a PluginSeq or PluginKeySet; the write tests go the other way and
// inspect the stored bytes, some reading them back as well. Containers often start with a stale
// entry, so a failure that merely leaves them alone is caught. OrderListState separates a missing
// value, a value that cannot be used and a root that cannot be opened.
class OrderListStore : public RegistryTest {};

// Names stay distinct because the six-digit number comes before the padding. "plugin." plus the
// number takes 13 units, so a smaller length would cut digits off and give repeats.
std::vector<std::wstring> manyNames(std::size_t count, std::size_t length) {
    std::vector<std::wstring> names;
    for (std::size_t i = 0; i < count; ++i) {
        std::wstring name = L"plugin." + std::to_wstring(100000 + i);
        name.resize(length, L'x');
        names.push_back(name);
    }
    return names;
}

PluginSeq asSeq(const std::vector<std::wstring>& names) {
    PluginSeq seq;
    for (const auto& name : names) seq.push_back(u16(name));
    return seq;
}

// A missing root is reported, never created: the last check shows that the three reads before it
// left no key behind.
TEST_F(OrderListStore, RootMissingGivesFalseAndEmptiesTheContainers) {
    PluginKeySet keys{u"stale"};
    PluginSeq seq{u"stale"};
    EXPECT_FALSE(collectPluginKeyNames(keys));
    EXPECT_TRUE(keys.empty());
    EXPECT_FALSE(readPluginsSeq(seq));
    EXPECT_TRUE(seq.empty());
    EXPECT_EQ(loadPluginsSeq(seq), OrderListState::RootUnavailable);
    EXPECT_FALSE(keyExists(kRoot));
}

TEST_F(OrderListStore, RootWithoutSubkeysGivesTrueAndEmptySet) {
    createKey(kRoot);
    PluginKeySet keys{u"stale"};
    EXPECT_TRUE(collectPluginKeyNames(keys));
    EXPECT_TRUE(keys.empty());
}

// The order is by code unit and so case-sensitive: 'O' (0x4F) comes before 'p' (0x70), and 'G'
// before 'a'. A name that is a prefix of another comes first, as plugin.a before plugin.a.dll.
TEST_F(OrderListStore, CollectsEverySubkeyInCodeUnitOrder) {
    for (const wchar_t* name : {L"plugin.beta.dll", L"plugin.Gamma.dll", L"Other", L"plugin.a", L"plugin.a.dll"}) {
        createKey(underRoot(name));
    }
    PluginKeySet keys;
    ASSERT_TRUE(collectPluginKeyNames(keys));
    EXPECT_EQ(std::vector<WideString>(keys.begin(), keys.end()),
              (std::vector<WideString>{u"Other", u"plugin.Gamma.dll", u"plugin.a", u"plugin.a.dll", u"plugin.beta.dll"}));
}

// 255 units is the registry's limit for a key name, so a name buffer also needs room for the NUL.
// The five short names show that enumeration goes on past the long ones: 2 + 5 = 7 keys.
TEST_F(OrderListStore, LongestKeyNamesHideNothing) {
    const std::wstring name254(254, L'a');
    const std::wstring name255(255, L'b');
    createKey(underRoot(name254));
    createKey(underRoot(name255));
    for (int i = 0; i < 5; ++i) createKey(underRoot(L"plugin.after" + std::to_wstring(i)));
    PluginKeySet keys;
    ASSERT_TRUE(collectPluginKeyNames(keys));
    EXPECT_EQ(keys.size(), 7u);
    EXPECT_EQ(keys.count(u16(name254)), 1u);
    EXPECT_EQ(keys.count(u16(name255)), 1u);
    EXPECT_EQ(keys.count(u"plugin.after4"), 1u);
}

TEST_F(OrderListStore, NameLongerThanTheRegistrysLimitIsSkippedNotAnEnd) {
    // Enumerated first and too long for the enumeration: it must not hide the
    // keys after it.
    for (int i = 0; i < 5; ++i) createKey(underRoot(L"plugin." + std::to_wstring(i)));
    if (!createOverlongSubkeyFirst()) GTEST_SKIP() << "this registry refuses key names of 256 units";
    PluginKeySet keys;
    ASSERT_TRUE(collectPluginKeyNames(keys));
    EXPECT_EQ(keys, (PluginKeySet{u"plugin.0", u"plugin.1", u"plugin.2", u"plugin.3", u"plugin.4"}));
}

// The text is held as a wstring with an explicit length, since the NULs inside and at the end are
// what the cases differ in.
struct StoredCase {
    const char* what;
    DWORD type;
    std::wstring units;
    OrderListState state;
    PluginSeq expected;
};

class ReadPluginsSeq : public OrderListStore, public ::testing::WithParamInterface<StoredCase> {};

TEST_P(ReadPluginsSeq, ReadsValidListsAndEmptiesOnFailure) {
    const StoredCase& c = GetParam();
    writeRaw(kRoot, L"PluginsSeq", c.type, c.units.data(), static_cast<DWORD>(c.units.size() * 2));
    PluginSeq seq{u"left over"};
    EXPECT_EQ(loadPluginsSeq(seq), c.state);
    EXPECT_EQ(seq, c.expected);
    // The second read starts from the result of the first. It folds the states into a bool that is
    // true for Read alone, so an unreadable value and an absent root look the same to its callers.
    EXPECT_EQ(readPluginsSeq(seq), c.state == OrderListState::Read);
}

// A lone NUL is a valid empty list, but zero bytes are not. "a" with one NUL lacks the NUL that
// ends the list and is refused whole, not read as one name. Repeats are kept here, so the reader
// does not remove duplicates.
INSTANTIATE_TEST_SUITE_P(
    Table, ReadPluginsSeq,
    ::testing::Values(
        StoredCase{"two_names", REG_MULTI_SZ, std::wstring(L"a\0b\0\0", 5), OrderListState::Read, {u"a", u"b"}},
        StoredCase{"repeat_kept", REG_MULTI_SZ, std::wstring(L"a\0a\0\0", 5), OrderListState::Read, {u"a", u"a"}},
        StoredCase{"after_end_ignored", REG_MULTI_SZ, std::wstring(L"a\0\0b\0\0", 6), OrderListState::Read, {u"a"}},
        StoredCase{"single_nul", REG_MULTI_SZ, std::wstring(L"\0", 1), OrderListState::Read, {}},
        StoredCase{"two_nuls", REG_MULTI_SZ, std::wstring(L"\0\0", 2), OrderListState::Read, {}},
        StoredCase{"zero_bytes", REG_MULTI_SZ, std::wstring(), OrderListState::Unreadable, {}},
        StoredCase{"one_final_nul", REG_MULTI_SZ, std::wstring(L"a\0", 2), OrderListState::Unreadable, {}},
        StoredCase{"type_sz", REG_SZ, std::wstring(L"a\0\0", 3), OrderListState::Unreadable, {}}),
    [](const auto& info) { return std::string(info.param.what); });

// The root exists but has no PluginsSeq value, which must not be mistaken for RootUnavailable or
// for a stored empty list, which is Read.
TEST_F(OrderListStore, AbsentValueIsTellsItselfApart) {
    createKey(kRoot);
    PluginSeq seq{u"left over"};
    EXPECT_EQ(loadPluginsSeq(seq), OrderListState::Absent);
    EXPECT_TRUE(seq.empty());
}

TEST_F(OrderListStore, ListsAtAndBeyondTheFirstBufferAreReadWhole) {
    // 8192 units in all, both final NULs included: 273 names of 29 units and
    // their NULs take 8190, one unit more on the last name and the final NUL.
    auto names8192 = manyNames(273, 29);
    names8192.back() += L'y';
    writeOrder(names8192);
    ASSERT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes.size(), 16384u);
    PluginSeq seq;
    ASSERT_TRUE(readPluginsSeq(seq));
    EXPECT_EQ(seq, asSeq(names8192));

    // One unit more.
    auto names8193 = names8192;
    names8193.back() += L'z';
    writeOrder(names8193);
    ASSERT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes.size(), 16386u);
    // seq still holds the previous list, which differs from this one by a single unit in the last
    // name, so a read that changed nothing would fail the comparison.
    ASSERT_TRUE(readPluginsSeq(seq));
    EXPECT_EQ(seq, asSeq(names8193));
}

// No key is created first: the write has to make the root itself. The 12 units of the name, its
// NUL and the final NUL give 14.
TEST_F(OrderListStore, WriteCreatesTheRootAndStoresTheExactBytes) {
    writePluginsSeq({u"plugin.a.dll"});
    const auto raw = readRaw(kRoot, L"PluginsSeq");
    ASSERT_TRUE(raw);
    EXPECT_EQ(raw->type, static_cast<DWORD>(REG_MULTI_SZ));
    EXPECT_EQ(raw->units(), std::wstring(L"plugin.a.dll\0\0", 14));

    writePluginsSeq({u"plugin.x.dll", u"plugin.y.dll"});
    // Two names of 12 units with their NULs take 26 units, and the final NUL makes 27, or 54
    // bytes.
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes.size(), 54u);

    writePluginsSeq({});
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->units(), std::wstring(L"\0", 1));

    // An empty name would be stored as the NUL that ends the list, so the written list stops there
    // and "b" is lost.
    writePluginsSeq({u"a", u"", u"b"});
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->units(), std::wstring(L"a\0\0", 3));
    PluginSeq seq;
    ASSERT_TRUE(readPluginsSeq(seq));
    EXPECT_EQ(seq, PluginSeq{u"a"});
}

TEST_F(OrderListStore, ListOfAnySizeIsWrittenWholeAndReadBackEqual) {
    const PluginSeq big = asSeq(manyNames(3000, 60));
    writePluginsSeq(big);
    // 3000 names of 60 units plus a NUL, and one final NUL: 183001 units, or 366002 bytes.
    EXPECT_EQ(readRaw(kRoot, L"PluginsSeq")->bytes.size(), (3000u * 61 + 1) * 2);
    PluginSeq seq;
    ASSERT_TRUE(readPluginsSeq(seq));
    EXPECT_EQ(seq, big);
}

// The write returns nothing, so a refusal shows only in the stored value: the old list has to
// survive, neither emptied nor half replaced.
TEST_F(OrderListStore, RefusedWriteLeavesTheStoredListAsItWas) {
    writeOrder({L"plugin.a"});
    {
        AccessRestriction readOnly(kRoot, KEY_READ);
        writePluginsSeq({u"plugin.b"});
    }
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.a"});
}

// The root, its list and a plugin key all exist here, but the access left allows neither queries
// nor enumeration. The outcome equals that of a missing root, with both containers emptied.
TEST_F(OrderListStore, RefusedReadEmptiesAndTellsTheRootIsUnavailable) {
    writeOrder({L"plugin.a"});
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    AccessRestriction noRead(kRoot, KEY_SET_VALUE);
    PluginSeq seq{u"stale"};
    PluginKeySet keys{u"stale"};
    EXPECT_EQ(loadPluginsSeq(seq), OrderListState::RootUnavailable);
    EXPECT_TRUE(seq.empty());
    EXPECT_FALSE(collectPluginKeyNames(keys));
    EXPECT_TRUE(keys.empty());
}

}  // namespace
