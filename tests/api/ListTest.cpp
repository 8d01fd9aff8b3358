// getPlugins through the loaded DLL against raw registry states.
#include <gtest/gtest.h>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Paths = std::vector<std::wstring>;

class GetPlugins : public RegistryTest {};

// A caller's list that already holds two elements of the caller's making.
struct PrefilledList {
    PluginRegistry::OwnedPluginList list;
    PrefilledList() {
        for (const wchar_t* text : {L"old one", L"old two"}) {
            // Node and text are separate blocks from the process heap, not from new, because code
            // outside this test empties the list and has to be able to release them.
            auto* node = static_cast<PluginListNode*>(HeapAlloc(GetProcessHeap(), 0, sizeof(PluginListNode)));
            const std::size_t length = wcslen(text);
            // One unit more than the length, for the NUL that wcscpy writes: "old one" has length
            // 7 and takes 8 units.
            node->units = static_cast<wchar_t*>(HeapAlloc(GetProcessHeap(), 0, (length + 1) * sizeof(wchar_t)));
            wcscpy(node->units, text);
            node->length = static_cast<uint32_t>(length);
            PluginListNode* sentinel = list.get()->sentinel;
            // Appends at the tail of a ring closed by the sentinel, whose `prev` is the last
            // element. The old last element has to be linked through sentinel->prev before that
            // pointer moves to the new node; the other way round, the node would point to itself.
            node->next = sentinel;
            node->prev = sentinel->prev;
            sentinel->prev->next = node;
            sentinel->prev = node;
            ++list.get()->count;
        }
    }
};

TEST_F(GetPlugins, RootMissingGivesZeroAndEmptiesTheCallersList) {
    PrefilledList prefilled;
    ASSERT_EQ(prefilled.list.size(), 2u);
    const PluginListNode* sentinel = prefilled.list.get()->sentinel;
    EXPECT_EQ(dll().getPlugins(prefilled.list.get()), 0);
    // The caller's own sentinel stays in use; emptying the list must not swap it for another.
    EXPECT_EQ(prefilled.list.get()->sentinel, sentinel);
    EXPECT_TRUE(elementsOf(*prefilled.list.get()).empty());
    // Listing must not create the root it looks for.
    EXPECT_FALSE(keyExists(kRoot));
}

TEST_F(GetPlugins, ListHoldsOnlyThisCallsElements) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    writeOrder({L"plugin.a"});
    PrefilledList prefilled;
    EXPECT_EQ(dll().getPlugins(prefilled.list.get()), 1);
    EXPECT_EQ(elementsOf(*prefilled.list.get()), Paths{L"C:\\a.dll"});
    // The second call meets a list already filled by the first. Still one element, so a call
    // replaces the contents and does not append.
    EXPECT_EQ(dll().getPlugins(prefilled.list.get()), 1);
    EXPECT_EQ(elementsOf(*prefilled.list.get()), Paths{L"C:\\a.dll"});
}

TEST_F(GetPlugins, NullListOrListWithoutSentinelGivesZero) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    writeOrder({L"plugin.a"});
    EXPECT_EQ(dll().getPlugins(nullptr), 0);
    PluginList noSentinel{nullptr, 0};
    EXPECT_EQ(dll().getPlugins(&noSentinel), 0);
    // The list is refused as it is; no sentinel is supplied on the caller's behalf.
    EXPECT_EQ(noSentinel.sentinel, nullptr);
}

TEST_F(GetPlugins, EmptyRootGivesOneAndAnEmptyList) {
    createKey(kRoot);
    const Listing listing = listPlugins();
    // The result tells an existing root from a missing one, not whether anything was listed: 1
    // here, 0 without a root, and both lists are empty.
    EXPECT_EQ(listing.result, 1);
    EXPECT_TRUE(listing.paths.empty());
}

TEST_F(GetPlugins, OrderListAloneDecidesWhatAndInWhichOrder) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    addPluginKey(L"plugin.b", L"C:\\b.dll");
    addPluginKey(L"plugin.c", L"C:\\c.dll");     // not named: not listed
    addPluginKey(L"plugin.Case", L"C:\\case.dll");
    // An entry names its key whatever its letter case.
    writeOrder({L"plugin.b", L"plugin.missing", L"plugin.a", L"plugin.B", L"plugin.case"});
    const Listing listing = listPlugins();
    EXPECT_EQ(listing.result, 1);
    // Five entries give four paths: the missing key drops out without leaving a gap, and
    // "plugin.B" lists plugin.b a second time.
    EXPECT_EQ(listing.paths, (Paths{L"C:\\b.dll", L"C:\\a.dll", L"C:\\b.dll", L"C:\\case.dll"}));
}

TEST_F(GetPlugins, AbsentOrUnreadableOrderListListsNothing) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    EXPECT_EQ(listPlugins().paths, Paths{});
    // 18 bytes are the 8 letters and one NUL at two bytes each, a well-formed REG_SZ. Only its
    // type keeps it from being read as an order list.
    writeRaw(kRoot, L"PluginsSeq", REG_SZ, L"plugin.a\0", 18);
    EXPECT_EQ(listPlugins().result, 1);
    EXPECT_EQ(listPlugins().paths, Paths{});
    writeRaw(kRoot, L"PluginsSeq", REG_MULTI_SZ, L"plugin.a\0", 18);  // one final NUL only
    EXPECT_EQ(listPlugins().paths, Paths{});
}

TEST_F(GetPlugins, OrderListBeyondTheFirstBufferIsListedWhole) {
    std::vector<std::wstring> order;
    Paths expected;
    for (int i = 0; i < 150; ++i) {
        // Counting from 1000 keeps every name at 7 + 4 + 60 = 71 units. With its NUL that is 144
        // bytes, so 150 names take about 21,600 bytes.
        const std::wstring name = L"plugin." + std::to_wstring(1000 + i) + std::wstring(60, L'n');
        addPluginKey(name, L"C:\\" + name);
        order.push_back(name);
        expected.push_back(L"C:\\" + name);
    }
    writeOrder(order);
    // Guards the premise of the test: if the stored list were shorter, the check below would pass
    // without covering the large case.
    ASSERT_GT(readRaw(kRoot, L"PluginsSeq")->bytes.size(), 16384u);
    EXPECT_EQ(listPlugins().paths, expected);
}

struct BadPathCase {
    const char* what;
    DWORD type;
    std::wstring units;  // stored exactly, no NUL added
    // Tells an absent value from one stored with zero bytes, as `units` is empty in both cases.
    bool hasValue;
};

// Adds only the parameter interface, because GetPlugins already brings gtest's Test base;
// TestWithParam would bring a second one.
class GetPluginsUnusablePath : public GetPlugins, public ::testing::WithParamInterface<BadPathCase> {};

TEST_P(GetPluginsUnusablePath, YieldsNothingAndOthersStillListed) {
    const BadPathCase& c = GetParam();
    addPluginKey(L"plugin.before", L"C:\\before.dll");
    // The key is made in every case, so "missing" means a key without the value, not an entry
    // without a key.
    createKey(underRoot(L"plugin.bad"));
    if (c.hasValue) {
        writeRaw(underRoot(L"plugin.bad"), L"PluginPath", c.type, c.units.data(),
                 static_cast<DWORD>(c.units.size() * 2));
    }
    addPluginKey(L"plugin.after", L"C:\\after.dll");
    writeOrder({L"plugin.before", L"plugin.bad", L"plugin.after"});
    const Listing listing = listPlugins();
    EXPECT_EQ(listing.result, 1);
    // A good entry on either side of the bad one shows that it is skipped and neither ends the
    // listing nor spoils what came before.
    EXPECT_EQ(listing.paths, (Paths{L"C:\\before.dll", L"C:\\after.dll"}));
}

// The explicit lengths keep the NULs inside the literals, where a plain wstring constructor would
// stop. "binary" holds exactly the units of a good path, so only its type is wrong; "unterminated"
// has the right type and lacks only the NUL.
INSTANTIATE_TEST_SUITE_P(
    Table, GetPluginsUnusablePath,
    ::testing::Values(BadPathCase{"missing", REG_SZ, L"", false}, BadPathCase{"zero_bytes", REG_SZ, L"", true},
                      BadPathCase{"only_nul", REG_SZ, std::wstring(L"\0", 1), true},
                      BadPathCase{"multi_sz", REG_MULTI_SZ, std::wstring(L"C:\\x.dll\0\0", 10), true},
                      BadPathCase{"dword", REG_DWORD, std::wstring(L"\x0001\0", 2), true},
                      BadPathCase{"binary", REG_BINARY, std::wstring(L"C:\\x.dll\0", 9), true},
                      BadPathCase{"unterminated", REG_SZ, L"C:\\x.dll", true},
                      BadPathCase{"leading_nul", REG_SZ, std::wstring(L"\0C:\\x.dll\0", 10), true}),
    [](const auto& info) { return std::string(info.param.what); });

TEST_F(GetPlugins, OddByteLengthPathYieldsNothing) {
    createKey(underRoot(L"plugin.odd"));
    // Four characters and a NUL are 10 bytes; storing 9 cuts the last unit in half.
    writeRaw(underRoot(L"plugin.odd"), L"PluginPath", REG_SZ, L"C:\\x\0", 9);
    writeOrder({L"plugin.odd"});
    EXPECT_EQ(listPlugins().paths, Paths{});
}

TEST_F(GetPlugins, NulInsideThePathCutsItThere) {
    createKey(underRoot(L"plugin.cut"));
    // 12 units and a NUL, then 13 units and a NUL, make 27. Only the first 12 may be listed.
    const std::wstring stored(L"C:\\first.dll\0C:\\second.dll\0", 27);
    writeRaw(underRoot(L"plugin.cut"), L"PluginPath", REG_SZ, stored.data(), static_cast<DWORD>(stored.size() * 2));
    writeOrder({L"plugin.cut"});
    EXPECT_EQ(listPlugins().paths, Paths{L"C:\\first.dll"});
}

TEST_F(GetPlugins, EnvironmentReferencesAreExpandedInBothStringTypes) {
    SetEnvironmentVariableW(L"PLUGREG_TEST_DIR", L"E:\\Expanded");
    // Windows itself marks only REG_EXPAND_SZ for expansion, so the plain REG_SZ value is the
    // telling case here.
    writeString(underRoot(L"plugin.sz"), L"PluginPath", L"%PLUGREG_TEST_DIR%\\sz.dll", REG_SZ);
    writeString(underRoot(L"plugin.expand"), L"PluginPath", L"%PLUGREG_TEST_DIR%\\ex.dll", REG_EXPAND_SZ);
    // A reference to a variable that is not set stays in the path as written, and the path is
    // still listed.
    writeString(underRoot(L"plugin.unknown"), L"PluginPath", L"%PLUGREG_NOT_SET%\\u.dll", REG_SZ);
    writeOrder({L"plugin.sz", L"plugin.expand", L"plugin.unknown"});
    EXPECT_EQ(listPlugins().paths,
              (Paths{L"E:\\Expanded\\sz.dll", L"E:\\Expanded\\ex.dll", L"%PLUGREG_NOT_SET%\\u.dll"}));
    // A null value removes the variable, so that later tests in this process do not see it.
    SetEnvironmentVariableW(L"PLUGREG_TEST_DIR", nullptr);
}

TEST_F(GetPlugins, LongPathsAndLongExpansionsAreListedWhole) {
    // 3 + 252 = 255 units, which with the NUL fill 256 units or 512 bytes exactly; the ASSERT
    // below confirms that size.
    const std::wstring exactly255 = L"C:\\" + std::wstring(252, L'x');
    const std::wstring long2000 = L"C:\\" + std::wstring(1997, L'y');
    const std::wstring longValue(1000, L'z');
    SetEnvironmentVariableW(L"PLUGREG_LONG", longValue.c_str());
    addPluginKey(L"plugin.255", exactly255);
    ASSERT_EQ(readRaw(underRoot(L"plugin.255"), L"PluginPath")->bytes.size(), 512u);
    addPluginKey(L"plugin.2000", long2000);
    // Short as stored, but 3 + 1000 + 6 = 1009 units once expanded, so the stored length says
    // nothing about the room needed.
    addPluginKey(L"plugin.expanded", L"C:\\%PLUGREG_LONG%\\e.dll");
    writeOrder({L"plugin.255", L"plugin.2000", L"plugin.expanded"});
    const Listing listing = listPlugins();
    ASSERT_EQ(listing.paths.size(), 3u);
    EXPECT_EQ(listing.paths[0], exactly255);
    EXPECT_EQ(listing.paths[1], long2000);
    EXPECT_EQ(listing.paths[2], L"C:\\" + longValue + L"\\e.dll");
    SetEnvironmentVariableW(L"PLUGREG_LONG", nullptr);
}

// ExpandEnvironmentStringsW stops at 32,767 units with the NUL without
// failing: a path whose expansion reaches that may be cut short, so it is
// left out; one unit less is listed whole.
TEST_F(GetPlugins, ExpansionThatCannotBeMadeWholeIsLeftOut) {
    const std::wstring tail = L"\\F.dll";
    const std::wstring huge(40000, L'v');
    // The tail has 6 units, so this variable has 32,760 and the path 32,766, or 32,767 with its
    // NUL: exactly the limit. The next one is a unit shorter and is the longest path still listed.
    const std::wstring atLimit(32766 - tail.size(), L'l');
    const std::wstring longestWhole(32765 - tail.size(), L'w');
    SetEnvironmentVariableW(L"PLUGREG_BIG", huge.c_str());
    SetEnvironmentVariableW(L"PLUGREG_AT_LIMIT", atLimit.c_str());
    SetEnvironmentVariableW(L"PLUGREG_FITS", longestWhole.c_str());
    addPluginKey(L"plugin.big", L"%PLUGREG_BIG%" + tail);
    addPluginKey(L"plugin.limit", L"%PLUGREG_AT_LIMIT%" + tail);
    addPluginKey(L"plugin.fits", L"%PLUGREG_FITS%" + tail);
    addPluginKey(L"plugin.plain", L"C:\\plain.dll");
    writeOrder({L"plugin.big", L"plugin.limit", L"plugin.fits", L"plugin.plain"});
    const Listing listing = listPlugins();
    EXPECT_EQ(listing.result, 1);
    // Of four entries the two unexpandable ones vanish, while the result stays 1 and the order of
    // the rest is kept.
    EXPECT_EQ(listing.paths, (Paths{longestWhole + tail, L"C:\\plain.dll"}));
    for (const wchar_t* name : {L"PLUGREG_BIG", L"PLUGREG_AT_LIMIT", L"PLUGREG_FITS"}) SetEnvironmentVariableW(name, nullptr);
}

TEST_F(GetPlugins, ElementLengthCountsNoNul) {
    addPluginKey(L"plugin.ten", L"C:\\ten.dll");  // 10 code units
    writeOrder({L"plugin.ten"});
    PluginRegistry::OwnedPluginList list;
    ASSERT_EQ(dll().getPlugins(list.get()), 1);
    ASSERT_EQ(list.size(), 1u);
    ASSERT_EQ(list.begin()->length, 10u);
    // Reading index 10, one past the length, is valid only because the text carries a NUL that
    // `length` leaves out.
    EXPECT_EQ(list.begin()->units[10], L'\0');
}

TEST_F(GetPlugins, LongestSubkeyNameHidesNoLaterKey) {
    // 255 units is the longest name the registry documents for a key. A name buffer without room
    // for the NUL as well would fail on it.
    const std::wstring longest(255, L'k');
    addPluginKey(longest, L"C:\\longest.dll");
    for (int i = 0; i < 4; ++i) addPluginKey(L"plugin." + std::to_wstring(i), L"C:\\" + std::to_wstring(i));
    writeOrder({L"plugin.3", longest, L"plugin.0"});
    // Keys 1 and 2 exist but are not named in the order list, so they stay out.
    EXPECT_EQ(listPlugins().paths, (Paths{L"C:\\3", L"C:\\longest.dll", L"C:\\0"}));
}

TEST_F(GetPlugins, OverlongSubkeyNameIsSkippedNotAnEnd) {
    // Enumerated first and too long for the enumeration: it must not hide the
    // keys after it.
    for (int i = 0; i < 4; ++i) addPluginKey(L"plugin." + std::to_wstring(i), L"C:\\" + std::to_wstring(i));
    if (!createOverlongSubkeyFirst()) GTEST_SKIP() << "this registry refuses key names of 256 units";
    writeOrder({L"plugin.3", L"plugin.0", L"plugin.2", L"plugin.1"});
    EXPECT_EQ(listPlugins().paths, (Paths{L"C:\\3", L"C:\\0", L"C:\\2", L"C:\\1"}));
}

TEST_F(GetPlugins, PluginKeyThatRefusesQueriesIsPassedOver) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    addPluginKey(L"plugin.locked", L"C:\\locked.dll");
    writeOrder({L"plugin.locked", L"plugin.a"});
    // Comes after the key has been written, and is a named object so that the restriction lasts
    // through the listing below.
    AccessRestriction locked(underRoot(L"plugin.locked"), KEY_SET_VALUE);
    EXPECT_EQ(listPlugins().paths, Paths{L"C:\\a.dll"});
}

TEST_F(GetPlugins, ListingChangesNothing) {
    addPluginKey(L"plugin.a", L"C:\\a.dll");
    writeString(underRoot(L"plugin.b"), L"PluginPath", L"%TEMP%\\b.dll", REG_EXPAND_SZ);
    // A state that invites tidying: plugin.x has no key, plugin.a is not in the order, and
    // plugin.b holds an unexpanded reference. Dropping, adding or rewriting any of them would show
    // in the second snapshot.
    writeOrder({L"plugin.b", L"plugin.x"});
    const TreeSnapshot before = snapshotTree();
    (void)listPlugins();
    EXPECT_EQ(snapshotTree(), before);
}

}  // namespace
