// Random raw registry states under the root key, then every export: none may
// crash, results stay 0 or 1 (or the number of subkeys), and every key the call was not
// asked to change keeps its values.
#include <gtest/gtest.h>

#include <random>

#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

// Builds a random registry state, calls one randomly chosen export with random arguments and
// compares snapshots of the tree taken before and after. The fixture makes the states, with
// missing roots, wrongly typed values, stray keys and order lists that do not match the keys. The
// free functions judge the difference: one limits which keys may change, another checks an order
// list that the call rewrote. A call that returns 0, a listing and a count must leave the two
// snapshots equal, so only successful registrations and unregistrations reach those functions.
class RandomStates : public RegistryTest {
protected:
    // The fixed seed repeats the same rounds on each run with the same standard library, so a
    // round number in a failure can be found again. An added or removed draw shifts all later
    // states.
    std::mt19937 random{20261222};

    // Gives 0 to bound - 1. The bound must be at least 1, because 0 - 1 wraps to the largest
    // size_t.
    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); }

    std::wstring randomFileName() {
        // "a.dll" and "A.DLL" name the same registry key, which ignores case. The last name has 4
        // + 244 = 248 units, so with "plugin." it reaches the 255 characters a key name may have.
        static const std::vector<std::wstring> pool{
            L"a.dll", L"A.DLL", L"b.dll", L"\u00e9t\u00e9.dll", L"\U0001F600.dll", L"x", L"long" + std::wstring(244, L'l')};
        return pool[below(pool.size())];
    }

    std::vector<BYTE> randomBytes() {
        std::vector<BYTE> bytes(below(48));
        for (auto& byte : bytes) byte = below(4) == 0 ? 0 : static_cast<BYTE>(below(256));
        // Half the time the last two bytes become a UTF-16 terminator. With an odd size, such as 7
        // bytes, it does not fall on a unit boundary, so a reader meets data that is not whole
        // units.
        if (below(2) && bytes.size() >= 2) bytes[bytes.size() - 1] = bytes[bytes.size() - 2] = 0;
        return bytes;
    }

    void writeRandomValue(const std::wstring& key, const std::wstring& name) {
        // The type is drawn apart from the bytes, so a REG_DWORD may hold 13 bytes and a REG_SZ
        // may lack its terminator.
        static const DWORD types[] = {REG_SZ, REG_EXPAND_SZ, REG_MULTI_SZ, REG_BINARY, REG_DWORD, REG_NONE, REG_QWORD};
        const std::vector<BYTE> bytes = randomBytes();
        writeRaw(key, name, types[below(std::size(types))], bytes.data(), static_cast<DWORD>(bytes.size()));
    }

    void buildRandomState() {
        // Removes the keys of the previous round, so that a state depends only on the draws made
        // in this one.
        deleteTree(L"Software\\Quillmarsh");
        if (below(8) == 0) return;  // no root at all
        createKey(kRoot);
        std::vector<std::wstring> names;
        for (std::size_t i = 0, keys = below(7); i < keys; ++i) {
            const std::wstring name = below(5) == 0 ? std::wstring(L"Other") : L"plugin." + randomFileName();
            // May hold duplicates, or two spellings of one key. The order list below draws from it
            // and so can repeat an entry.
            names.push_back(name);
            const std::wstring key = underRoot(name);
            // Cases 3 and 4 both reach the default, so two keys in five get a plain path. Case 0
            // leaves a key without the value unless an earlier pass already wrote one under the
            // same name.
            switch (below(5)) {
                case 0: createKey(key); break;
                case 1: writeRandomValue(key, L"PluginPath"); break;
                case 2: writeString(key, L"PluginPath", L"%TEMP%\\" + name, REG_EXPAND_SZ); break;
                default: writeString(key, L"PluginPath", L"C:\\p\\" + name); break;
            }
            // A plugin key with a subkey is one that unregistration can refuse to delete.
            if (below(6) == 0) createKey(key + L"\\child");
        }
        // One state in four gets no order list, one gets a random value in its place and two get a
        // well-formed list whose entries need not match the keys.
        switch (below(4)) {
            case 0: break;
            case 1: writeRandomValue(kRoot, L"PluginsSeq"); break;
            default: {
                std::vector<std::wstring> order;
                for (std::size_t i = 0, entries = below(8); i < entries; ++i) {
                    // About two entries in three name a key made above; the others may name none.
                    // The emptiness test also keeps below() from getting a bound of 0.
                    order.push_back(below(3) && !names.empty() ? names[below(names.size())]
                                                               : L"plugin." + randomFileName());
                }
                writeOrder(order);
            }
        }
    }
};

bool sameIgnoringCase(const std::wstring& a, const std::wstring& b) {
    // Compares without regard to the locale. The lengths are passed, so neither string is read up
    // to a terminator.
    return CompareStringOrdinal(a.c_str(), static_cast<int>(a.size()), b.c_str(), static_cast<int>(b.size()), TRUE) ==
           CSTR_EQUAL;
}

bool isAtOrBelow(const std::wstring& path, const std::wstring& key) {
    // The length test comes first, so the later index stays inside `path`. The separator test
    // keeps siblings apart: for the key "plugin.x", "plugin.x\child" is below it and "plugin.xy"
    // is not.
    return path.size() >= key.size() && sameIgnoringCase(path.substr(0, key.size()), key) &&
           (path.size() == key.size() || path[key.size()] == L'\\');
}

// Every key but the plugin key `target` (and what is below it) keeps its values;
// the order list may change. The only keys that may appear are the target and,
// for a registration, the root key and the keys above it.
void expectOnlyTargetChanged(const TreeSnapshot& before, const TreeSnapshot& after, const std::wstring& target) {
    const std::wstring targetPath = underRoot(target);
    for (const auto& [path, values] : before) {
        if (isAtOrBelow(path, targetPath)) continue;
        const auto found = after.find(path);
        ASSERT_NE(found, after.end()) << "lost key " << testing::PrintToString(path);
        auto kept = values;
        auto now = found->second;
        // The order list is dropped from copies of both sides, so the root's other values are
        // still compared.
        if (path == kRoot) {
            kept.erase(L"PluginsSeq");
            now.erase(L"PluginsSeq");
        }
        EXPECT_EQ(now, kept) << "changed key " << testing::PrintToString(path);
    }
    for (const auto& [path, values] : after) {
        if (before.count(path) || isAtOrBelow(path, targetPath)) continue;
        // The arguments are swapped on purpose: this asks whether the root is at or below the new
        // key, which holds for the root itself and its parents.
        EXPECT_TRUE(isAtOrBelow(kRoot, path)) << "new key " << testing::PrintToString(path);
    }
}

// A missing root and a missing value both give nullopt, so they compare as equal.
std::optional<RawValue> orderListIn(const TreeSnapshot& snapshot) {
    const auto root = snapshot.find(kRoot);
    if (root == snapshot.end()) return std::nullopt;
    const auto value = root->second.find(L"PluginsSeq");
    if (value == root->second.end()) return std::nullopt;
    return value->second;
}

// An order list the library wrote is valid; after a registration it names
// every plugin key exactly once.
void expectSoundOrderListIfWritten(const TreeSnapshot& before, const TreeSnapshot& after, bool registration) {
    const std::optional<RawValue> old = orderListIn(before);
    const std::optional<RawValue> now = orderListIn(after);
    // An unchanged list may be the random bytes that the test itself wrote, so only a list that
    // differs from the old one is judged.
    if (!now || now == old) return;
    ASSERT_TRUE(now->isValidOrderList());
    if (!registration) return;
    // Sorting takes the list's order out of the comparison, while a missing, extra or repeated
    // name still fails it.
    std::vector<std::wstring> named = now->multiString();
    std::sort(named.begin(), named.end());
    EXPECT_EQ(named, subKeys(kRoot));
}

TEST_F(RandomStates, EveryExportKeepsWhatItWasNotAskedToChange) {
    for (int round = 0; round < 300; ++round) {
        buildRandomState();
        const TreeSnapshot before = snapshotTree();
        const std::wstring fileName = randomFileName();
        const std::wstring path = (below(2) ? L"D:\\Plugins\\" : L"") + fileName;
        const std::wstring target = L"plugin." + fileName;
        // Ranges from -2 to 9, which covers negative positions and ones past the end of a short
        // list. The cast comes before the subtraction because an unsigned 0 - 2 would wrap.
        const int index = static_cast<int>(below(12)) - 2;
        std::string narrow;
        for (wchar_t unit : path) narrow += unit < 0x80 ? static_cast<char>(unit) : '?';

        const std::size_t operation = below(6);
        int result = -1;
        switch (operation) {
            case 0: result = dll().registPlugin(index, path.c_str()); break;
            case 1: result = dll().registPluginA(index, narrow.c_str()); break;
            case 2: result = dll().unRegistPlugin(path.c_str()); break;
            case 3: result = dll().unRegistPluginA(narrow.c_str()); break;
            case 4: result = listPlugins().result; break;
            case 5: result = dll().getPluginsCount(); break;
        }
        SCOPED_TRACE("round " + std::to_string(round) + ", operation " + std::to_string(operation));
        const TreeSnapshot after = snapshotTree();
        if (operation == 5) {
            // Subkeys are counted whatever their name, so "Other" counts too.
            EXPECT_EQ(result, static_cast<int>(subKeys(kRoot).size()));
            EXPECT_EQ(after, before);
            continue;
        }
        EXPECT_TRUE(result == 0 || result == 1) << result;
        if (operation == 4 || result == 0) {
            EXPECT_EQ(after, before);
            continue;
        }
        // Without a backslash, rfind gives npos and npos + 1 wraps to 0, which takes the whole
        // string. The text is ASCII by now, so widening it char by char is exact.
        const std::wstring narrowFileName(narrow.begin() + (narrow.rfind('\\') + 1), narrow.end());
        // The narrow exports saw the text with '?' in it, so their target is rebuilt from that
        // text and not from the original file name.
        const std::wstring changed = operation == 1 || operation == 3 ? L"plugin." + narrowFileName : target;
        expectOnlyTargetChanged(before, after, changed);
        expectSoundOrderListIfWritten(before, after, operation <= 1);
    }
}

}  // namespace
