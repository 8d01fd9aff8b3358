// registPlugin and registPluginA through the loaded DLL, raw bytes read back.
#include <gtest/gtest.h>

#include <thread>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

// Gives the registration tests one shared way to read a plugin key's path value as it is stored,
// terminating NUL included. Tests compare against strings that carry that NUL, so a value written
// without it, or with a second one, fails.
class RegistPlugin : public RegistryTest {
protected:
    // Gives nullopt when the value cannot be read, so comparing the result with a string fails
    // instead of crashing. A wrong value type is recorded as a failure, but the units are still
    // returned for the caller's own check.
    std::optional<std::wstring> storedPath(const std::wstring& keyName) {
        const auto raw = readRaw(underRoot(keyName), L"PluginPath");
        if (!raw) return std::nullopt;
        EXPECT_EQ(raw->type, static_cast<DWORD>(REG_SZ));
        return raw->units();
    }
};

// Index 2 is past the end of a list that does not exist yet. It still succeeds, and the plugin
// becomes the only entry.
TEST_F(RegistPlugin, WithNoRootAtAllCreatesRootKeyAndOrderList) {
    ASSERT_FALSE(keyExists(L"Software\\Quillmarsh"));
    EXPECT_EQ(dll().registPlugin(2, L"D:\\Tools\\Alpha.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.Alpha.dll"});
    // The length is given because a plain literal would be cut at its first NUL: 18 characters of
    // path plus one terminator make 19.
    EXPECT_EQ(storedPath(L"plugin.Alpha.dll"), std::wstring(L"D:\\Tools\\Alpha.dll\0", 19));
    const auto order = readRaw(kRoot, L"PluginsSeq");
    ASSERT_TRUE(order);
    EXPECT_EQ(order->type, static_cast<DWORD>(REG_MULTI_SZ));
    // The name has 16 characters, followed by one NUL that ends the string and one that ends the
    // list, so 18 units.
    EXPECT_EQ(order->units(), std::wstring(L"plugin.Alpha.dll\0\0", 18));
}

// One starting state, one registration and the order list it must leave. The stored list and the
// keys are set separately so that they can disagree: entries without a key, and keys without an
// entry.
struct PlacementCase {
    const char* what;
    Names stored;
    Names keys;
    // File name only. The test puts a folder in front for the call and "plugin." in front for the
    // key.
    std::wstring name;
    int index;
    Names expected;
};

class RegistPluginPlacement : public RegistPlugin, public ::testing::WithParamInterface<PlacementCase> {};

TEST_P(RegistPluginPlacement, RebuildsTheOrderListWithThePluginAtItsIndex) {
    const PlacementCase& c = GetParam();
    // Existing keys get a path under C:\old, so the final path check shows that registering again
    // replaces the value and does not merely leave it.
    for (const auto& key : c.keys) addPluginKey(key, L"C:\\old\\" + key);
    writeOrder(c.stored);
    EXPECT_EQ(dll().registPlugin(c.index, (L"C:\\new\\" + c.name).c_str()), 1);
    EXPECT_EQ(storedOrder(), c.expected);
    EXPECT_EQ(storedPath(L"plugin." + c.name), L"C:\\new\\" + c.name + L'\0');
}

// The expected lists follow from three steps: keep stored entries that have a key, once each;
// append unlisted keys; then take out the plugin and insert it at the index, where -1 or a number
// past the end means last. In "stale_and_repeat_dropped", x has no key and the second a is a
// repeat, which leaves a, b; key e is appended; d at 1 gives a, d, b, e. In "again_at_2", taking b
// out leaves a, e, so index 2 is the end. Unlisted keys come in ordinal order, G before b, and
// need no "plugin." prefix.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistPluginPlacement,
    ::testing::Values(
        PlacementCase{"new_at_0", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"d", 0, {L"plugin.d", L"plugin.a", L"plugin.b", L"plugin.e"}},
        PlacementCase{"new_at_1", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"d", 1, {L"plugin.a", L"plugin.d", L"plugin.b", L"plugin.e"}},
        PlacementCase{"new_at_3", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"d", 3, {L"plugin.a", L"plugin.b", L"plugin.e", L"plugin.d"}},
        PlacementCase{"new_at_99", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"d", 99, {L"plugin.a", L"plugin.b", L"plugin.e", L"plugin.d"}},
        PlacementCase{"new_at_minus_1", {L"plugin.a", L"plugin.b", L"plugin.e"},
                      {L"plugin.a", L"plugin.b", L"plugin.e"}, L"d", -1,
                      {L"plugin.a", L"plugin.b", L"plugin.e", L"plugin.d"}},
        PlacementCase{"again_at_0", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"b", 0, {L"plugin.b", L"plugin.a", L"plugin.e"}},
        PlacementCase{"again_at_1", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"b", 1, {L"plugin.a", L"plugin.b", L"plugin.e"}},
        PlacementCase{"again_at_2", {L"plugin.a", L"plugin.b", L"plugin.e"}, {L"plugin.a", L"plugin.b", L"plugin.e"},
                      L"b", 2, {L"plugin.a", L"plugin.e", L"plugin.b"}},
        PlacementCase{"stale_and_repeat_dropped", {L"plugin.x", L"plugin.a", L"plugin.a", L"plugin.b"},
                      {L"plugin.a", L"plugin.b", L"plugin.e"}, L"d", 1,
                      {L"plugin.a", L"plugin.d", L"plugin.b", L"plugin.e"}},
        PlacementCase{"unlisted_keys_capitals_first", {}, {L"plugin.beta.dll", L"plugin.Gamma.dll"}, L"n", 0,
                      {L"plugin.n", L"plugin.Gamma.dll", L"plugin.beta.dll"}},
        PlacementCase{"foreign_subkey_enters", {L"plugin.a"}, {L"plugin.a", L"Other"}, L"n", -1,
                      {L"plugin.a", L"Other", L"plugin.n"}}),
    [](const auto& info) { return std::string(info.param.what); });

// The key name is built from the file name alone, so two folders holding an Alpha.dll share one
// key, and the later call wins.
TEST_F(RegistPlugin, SameFileNameFromAnotherFolderReplacesPathAndMovesIt) {
    ASSERT_EQ(dll().registPlugin(-1, L"D:\\Tools\\Alpha.dll"), 1);
    ASSERT_EQ(dll().registPlugin(-1, L"D:\\Tools\\Beta.dll"), 1);
    // Alpha stands first and is registered with -1, so it is taken out and appended behind Beta.
    EXPECT_EQ(dll().registPlugin(-1, L"E:\\Other\\Alpha.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.Alpha.dll", L"plugin.Beta.dll"}));
    EXPECT_EQ(storedPath(L"plugin.Alpha.dll"), std::wstring(L"E:\\Other\\Alpha.dll\0", 19));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.Beta.dll", L"plugin.Alpha.dll"}));
}

// Registry key names ignore letter case, so ALPHA.DLL has to find the key made for Alpha.dll. The
// key and its list entry keep the existing spelling, while the path value takes the caller's.
TEST_F(RegistPlugin, LetterCaseDifferenceWritesTheExistingKeyAtTheIndexAsked) {
    addPluginKey(L"plugin.Alpha.dll", L"D:\\Tools\\Alpha.dll");
    addPluginKey(L"plugin.b", L"D:\\b");
    writeOrder({L"plugin.Alpha.dll", L"plugin.b"});
    // With the plugin's own entry taken out only plugin.b is left, so index 5 means the end. If
    // the differently spelled entry were not recognised, the list would name the plugin twice.
    EXPECT_EQ(dll().registPlugin(5, L"D:\\New\\ALPHA.DLL"), 1);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.Alpha.dll", L"plugin.b"}));
    EXPECT_EQ(storedPath(L"plugin.Alpha.dll"), std::wstring(L"D:\\New\\ALPHA.DLL\0", 17));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.b", L"plugin.Alpha.dll"}));
    // A third spelling moves the same entry back to the front, again without a new key.
    EXPECT_EQ(dll().registPlugin(0, L"D:\\New\\alpha.DLL"), 1);
    EXPECT_EQ(storedOrder(), (Names{L"plugin.Alpha.dll", L"plugin.b"}));
}

// The order list names the key in another spelling: registering the plugin in
// either spelling lists it, and the list is rewritten in the key's spelling.
TEST_F(RegistPlugin, EntryInAnotherCaseIsRewrittenInTheKeysSpelling) {
    addPluginKey(L"plugin.Case.dll", L"C:\\x\\Case.dll");
    writeOrder({L"plugin.CASE.DLL"});
    EXPECT_EQ(dll().registPlugin(-1, L"C:\\x\\CASE.DLL"), 1);
    EXPECT_EQ(storedOrder(), Names{L"plugin.Case.dll"});
    // Listing gives the path value just written, in the caller's spelling, even though the key's
    // own name is spelled differently.
    EXPECT_EQ(listPlugins().paths, Names{L"C:\\x\\CASE.DLL"});
    // Both entries name the one key, so they must shrink to a single entry in the key's spelling.
    writeOrder({L"plugin.case.dll", L"plugin.CASE.dll"});
    EXPECT_EQ(dll().registPlugin(0, L"C:\\x\\case.dll"), 1);
    EXPECT_EQ(storedOrder(), Names{L"plugin.Case.dll"});
    EXPECT_EQ(listPlugins().paths, Names{L"C:\\x\\case.dll"});
}

// The same matching has to hold beyond ASCII: capital and small e with acute are one letter to the
// registry.
TEST_F(RegistPlugin, EntryInAnotherCaseKeepsItsPlaceAndASecondSpellingIsARepeat) {
    addPluginKey(L"plugin.\u00C9t\u00E9.dll", L"C:\\e.dll");
    addPluginKey(L"plugin.b", L"C:\\b");
    // The second entry names the accented key and holds its place after plugin.b. The third names
    // it again and is dropped, and the new plugin goes last.
    writeOrder({L"plugin.b", L"plugin.\u00E9T\u00C9.DLL", L"plugin.\u00C9T\u00C9.dll"});
    EXPECT_EQ(dll().registPlugin(-1, L"C:\\n.dll"), 1);
    EXPECT_EQ(storedOrder(), (Names{L"plugin.b", L"plugin.\u00C9t\u00E9.dll", L"plugin.n.dll"}));
}

// Names the registry keeps apart are two plugins, even where a plain
// case-folding would join them.
TEST_F(RegistPlugin, NamesTheRegistryKeepsApartAreTwoPlugins) {
    addPluginKey(L"plugin.\u00DF.dll", L"C:\\sharp.dll");
    writeOrder({L"plugin.\u00DF.dll"});
    // Full case folding turns sharp s into "ss", which would make this the same name as the
    // existing key. The registry compares unit by unit, so a second key must appear.
    EXPECT_EQ(dll().registPlugin(-1, L"C:\\SS.dll"), 1);
    EXPECT_EQ(subKeys(kRoot), (Names{L"plugin.SS.dll", L"plugin.\u00DF.dll"}));
    EXPECT_EQ(storedOrder(), (Names{L"plugin.\u00DF.dll", L"plugin.SS.dll"}));
}

// Runs once with no order list and once with one of the wrong type. Both must give the same
// result, so the content of the wrongly typed value is not used.
TEST_F(RegistPlugin, UnreadableOrMissingOrderListIsRebuiltFromTheKeys) {
    for (bool absent : {true, false}) {
        // Clears what the first round registered, so the second starts from the same two keys.
        deleteTree(kRoot);
        addPluginKey(L"plugin.c", L"C:\\c");
        // The keys are made as c, then a, but the rebuilt list starts with a: the order comes from
        // the names, not from the order of creation.
        addPluginKey(L"plugin.a", L"C:\\a");
        // The size is in bytes: 8 characters and a NUL are 9 units of 2 bytes, so 18.
        if (!absent) writeRaw(kRoot, L"PluginsSeq", REG_SZ, L"plugin.c\0", 18);
        // The rebuilt list is a, c, and index 1 falls between them. The file is itself called
        // plugin.dll, so its key name has the prefix twice.
        EXPECT_EQ(dll().registPlugin(1, L"C:\\n\\plugin.dll"), 1);
        EXPECT_EQ(storedOrder(), (Names{L"plugin.a", L"plugin.plugin.dll", L"plugin.c"})) << "absent " << absent;
    }
}

TEST_F(RegistPlugin, PluginKeyThatRefusesWritingGivesZeroAndChangesNothing) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    writeOrder({L"plugin.a.dll"});
    // Stays in force until the test ends. KEY_READ still lets both snapshots read the key, while
    // setting its path is refused.
    AccessRestriction readOnly(underRoot(L"plugin.a.dll"), KEY_READ);
    const TreeSnapshot before = snapshotTree();
    EXPECT_EQ(dll().registPlugin(0, L"D:\\x\\a.dll"), 0);
    EXPECT_EQ(snapshotTree(), before);
}

TEST_F(RegistPlugin, LongPathIsStoredWhole) {
    // The path has 2012 characters, far beyond MAX_PATH, so a fixed buffer of that size would cut
    // it.
    const std::wstring path = L"C:\\" + std::wstring(2000, L'p') + L"\\long.dll";
    EXPECT_EQ(dll().registPlugin(0, path.c_str()), 1);
    EXPECT_EQ(storedPath(L"plugin.long.dll"), path + L'\0');
}

struct RefusedPath {
    const char* what;
    // No value stands for a null pointer, which the table has to tell apart from an empty string.
    std::optional<std::wstring> path;
};

class RegistPluginRefusal : public RegistPlugin, public ::testing::WithParamInterface<RefusedPath> {};

// Puts each path through all four exports, wide and narrow, against a registry that already holds
// a plugin. Unregistering must fail too, because these paths give no usable key name.
TEST_P(RegistPluginRefusal, GivesZeroAndTouchesNothing) {
    addPluginKey(L"plugin.keep", L"C:\\keep");
    writeOrder({L"plugin.keep"});
    const TreeSnapshot before = snapshotTree();
    const wchar_t* path = GetParam().path ? GetParam().path->c_str() : nullptr;
    EXPECT_EQ(dll().registPlugin(0, path), 0);
    EXPECT_EQ(dll().unRegistPlugin(path), 0);
    std::string narrow;
    if (GetParam().path) {
        // Casting unit by unit is a correct conversion only while the paths in the table are plain
        // ASCII. A case with other characters would need a real conversion.
        for (wchar_t unit : *GetParam().path) narrow += static_cast<char>(unit);
    }
    EXPECT_EQ(dll().registPluginA(0, GetParam().path ? narrow.c_str() : nullptr), 0);
    EXPECT_EQ(dll().unRegistPluginA(GetParam().path ? narrow.c_str() : nullptr), 0);
    EXPECT_EQ(snapshotTree(), before);
}

// The table test starts with a root in place, so it cannot show whether a refused call creates
// one. This test starts without it.
TEST_F(RegistPlugin, RefusedPathsCreateNoRootKey) {
    EXPECT_EQ(dll().registPlugin(0, nullptr), 0);
    EXPECT_EQ(dll().registPlugin(0, L""), 0);
    EXPECT_EQ(dll().registPluginA(0, ""), 0);
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

// The folder cases end in a separator, backslash or slash, and so have no file name. In
// "name_too_long", the 7 characters of "plugin." and 249 more make 256, one over the registry's
// limit of 255 for a key name.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistPluginRefusal,
    ::testing::Values(RefusedPath{"null", std::nullopt}, RefusedPath{"empty", L""},
                      RefusedPath{"folder_backslash", L"D:\\Tools\\"}, RefusedPath{"folder_slash", L"D:/Tools/"},
                      RefusedPath{"drive_root", L"C:\\"},
                      RefusedPath{"name_too_long", L"C:\\" + std::wstring(249, L'n')}),
    [](const auto& info) { return std::string(info.param.what); });

// A path with a last part that is unfit as a file name, paired with the key name that part leads
// to.
struct UnfitFileName {
    const char* what;
    const wchar_t* path;
    const wchar_t* keyName;  // the key an older writer may have made for it
};

class RegistPluginUnfitFileName : public RegistPlugin, public ::testing::WithParamInterface<UnfitFileName> {};

// A file-name part that no file can have is refused like a folder, but a key
// of that name, made by an older writer, can still be unregistered.
TEST_P(RegistPluginUnfitFileName, IsRefusedButAnExistingKeyOfItsNameCanBeRemoved) {
    addPluginKey(L"plugin.keep", L"C:\\keep");
    writeOrder({L"plugin.keep"});
    const TreeSnapshot before = snapshotTree();
    EXPECT_EQ(dll().registPlugin(0, GetParam().path), 0);
    EXPECT_EQ(snapshotTree(), before);

    addPluginKey(GetParam().keyName, GetParam().path);
    writeOrder({GetParam().keyName, L"plugin.keep"});
    EXPECT_EQ(dll().unRegistPlugin(GetParam().path), 1);
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.keep"});
    EXPECT_EQ(storedOrder(), Names{L"plugin.keep"});
}

// Each key name is "plugin." plus whatever follows the last separator, taken unchanged. "C:" has
// no separator and is used whole, and a quoted path keeps only its closing quote. The device names
// show that letter case and an extension make no difference: nul.dll is refused like CON.
INSTANTIATE_TEST_SUITE_P(
    Table, RegistPluginUnfitFileName,
    ::testing::Values(UnfitFileName{"dot", L"C:\\dir\\.", L"plugin.."},
                      UnfitFileName{"dot_dot", L"..", L"plugin..."},
                      UnfitFileName{"drive_only", L"C:", L"plugin.C:"},
                      UnfitFileName{"one_space", L" ", L"plugin. "},
                      UnfitFileName{"spaces", L"C:\\dir\\   ", L"plugin.   "},
                      UnfitFileName{"trailing_space", L"C:\\dir\\a.dll ", L"plugin.a.dll "},
                      UnfitFileName{"trailing_dot", L"C:\\dir\\a.dll.", L"plugin.a.dll."},
                      UnfitFileName{"copied_as_path_with_quotes", L"\"C:\\P\\wrapped.dll\"", L"plugin.wrapped.dll\""},
                      UnfitFileName{"less_than", L"C:\\a<b.dll", L"plugin.a<b.dll"},
                      UnfitFileName{"greater_than", L"C:\\a>b.dll", L"plugin.a>b.dll"},
                      UnfitFileName{"pipe", L"C:\\a|b.dll", L"plugin.a|b.dll"},
                      UnfitFileName{"question_mark", L"C:\\a?.dll", L"plugin.a?.dll"},
                      UnfitFileName{"asterisk", L"C:\\*.dll", L"plugin.*.dll"},
                      UnfitFileName{"tab", L"C:\\a\tb.dll", L"plugin.a\tb.dll"},
                      UnfitFileName{"unit_1f", L"C:\\a\x1F.dll", L"plugin.a\x1F.dll"},
                      UnfitFileName{"device_con", L"C:\\x\\CON", L"plugin.CON"},
                      UnfitFileName{"device_nul_with_extension", L"C:\\x\\nul.dll", L"plugin.nul.dll"},
                      UnfitFileName{"device_com9", L"C:\\x\\Com9.dll", L"plugin.Com9.dll"},
                      UnfitFileName{"device_lpt1", L"C:\\x\\lpt1.DLL", L"plugin.lpt1.DLL"}),
    [](const auto& info) { return std::string(info.param.what); });

// The counterpart to the refusals: a leading dot, inner spaces and dots, and signs or letters
// outside ASCII are all allowed in a file name, so a stricter check would fail here.
TEST_F(RegistPlugin, FileNamesWithDotsSpacesAndSignsStayValid) {
    for (const wchar_t* fileName : {L".hidden.dll", L"a b.dll", L"name.with.dots.dll", L"a&b (x86) [1].dll",
                                    L"\u00E9\u20AC~#%!.dll"}) {
        const std::wstring path = std::wstring(L"C:\\p\\") + fileName;
        EXPECT_EQ(dll().registPlugin(-1, path.c_str()), 1) << path;
        // The NUL is added as a one-character string, because appending the literal L"\0" would
        // add nothing.
        EXPECT_EQ(storedPath(std::wstring(L"plugin.") + fileName), path + std::wstring(1, L'\0'));
    }
    // Five paths listed means that no two of the names ended up in the same key.
    EXPECT_EQ(listPlugins().paths.size(), 5u);
}

TEST_F(RegistPlugin, NarrowPathIsConvertedInTheThreadsCodePage) {
    // The locale is set on a thread of its own, so the thread running the tests keeps its code
    // page. The join makes sure the registration is finished before the key is read.
    std::thread([] {
        SetThreadLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT));
        // In code page 1251, byte E9 is U+0439 and byte 80 is U+0402, the two characters expected
        // in the key name below.
        EXPECT_EQ(dll().registPluginA(0, "C:\\p\\\xE9\x80.dll"), 1);
    }).join();
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.\u0439\u0402.dll"});
    EXPECT_EQ(storedPath(L"plugin.\u0439\u0402.dll"), std::wstring(L"C:\\p\\\u0439\u0402.dll\0", 12));
    // Here the same two bytes become U+00E9 and U+20AC, which name a plugin that has no key. The
    // call still returns 1, and the Cyrillic key stays.
    EXPECT_EQ(dll().unRegistPluginA("C:\\q\\\xE9\x80.dll"), 1);  // this thread: code page 1252
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.\u0439\u0402.dll"});
}

}  // namespace
