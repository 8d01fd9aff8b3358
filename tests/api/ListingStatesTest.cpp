// getPlugins against the listing built the long way, over random raw states:
// every subkey of the root enumerated and read into a map of listable paths,
// then the order list looked up in that map. The export opens each order-list
// entry by name instead; the caller must receive exactly the same list in
// every state: stale and repeated entries, entries in another letter case,
// foreign subkeys, registry links, unreadable, empty, long and unexpandable
// paths, entries no key can have, an order list that is absent or unreadable.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "api/Listing.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"
#include "support/ListedPaths.h"
#include "support/PluginRegistryDll.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

const std::wstring kOutside = L"Software\\Outside";
const wchar_t kHugeVariable[] = L"PLUGREG_LISTING_HUGE";

std::wstring asWString(const plugreg::WideString& text) { return std::wstring(text.begin(), text.end()); }

// The listing the long way, with the library's own pieces: every subkey name,
// the map of listable paths, the order list looked up in it.
std::vector<std::wstring> listingByEveryKey() {
    plugreg::RegistryKey root;
    if (root.open(HKEY_CURRENT_USER, plugreg::kPluginsRootPath, plugreg::kRootReadAccess) != ERROR_SUCCESS) return {};
    std::vector<plugreg::WideString> names;
    (void)root.enumerateSubKeyNames(names);
    const plugreg::PluginPathMap paths = plugreg::listablePluginPaths(root, names);
    plugreg::PluginSeq order;
    (void)plugreg::readPluginsSeq(order);
    std::vector<std::wstring> listing;
    for (const plugreg::WideString& path : plugreg::assembleListing(order, paths)) listing.push_back(asWString(path));
    return listing;
}

class ListingStates : public RegistryTest {
protected:
    std::mt19937 random{20261223};

    void SetUp() override {
        RegistryTest::SetUp();
        // An expansion of this twice is over the platform's limit: it cannot be made whole.
        SetEnvironmentVariableW(kHugeVariable, std::wstring(20000, L'h').c_str());
    }
    void TearDown() override {
        SetEnvironmentVariableW(kHugeVariable, nullptr);
        deleteTree(kOutside);
        RegistryTest::TearDown();
    }

    std::size_t below(std::size_t bound) { return std::uniform_int_distribution<std::size_t>(0, bound - 1)(random); }

    // Names that keys get; some differ only in case, so one of a pair opens the other.
    std::wstring randomKeyName() {
        static const std::vector<std::wstring> pool{
            L"plugin.a.dll",        L"plugin.b.dll",          L"plugin.\u00e9t\u00e9.dll", L"plugin.\u03c3.dll",
            L"plugin.\u00df.dll",   L"plugin.\U0001F600.dll", L"Other",                    L"plugin.x",
            L"plugin." + std::wstring(248, L'l'),
        };
        return pool[below(pool.size())];
    }

    // An entry for a name: as it is, or in another case, or made into one
    // that no direct subkey can have, or a name of no key.
    std::wstring entryFor(const std::wstring& name) {
        std::wstring entry = name;
        switch (below(16)) {
            case 0: CharUpperBuffW(entry.data(), static_cast<DWORD>(entry.size())); break;
            case 1: CharLowerBuffW(entry.data(), static_cast<DWORD>(entry.size())); break;
            case 2: entry += L"\\child"; break;
            case 3: entry += L"\\"; break;
            case 4: entry = L"\\" + entry; break;
            case 5: entry += std::wstring(256 - std::min<std::size_t>(entry.size(), 255), L'l'); break;
            case 6: entry = L"plugin.stale.dll"; break;
            case 7: entry = below(2) ? L"plugin.SS.dll" : L"plugin.\u03c2.dll"; break;
            default: break;
        }
        return entry;
    }

    void writeRandomPath(const std::wstring& key) {
        switch (below(10)) {
            case 0: createKey(key); break;
            case 1: writeString(key, L"PluginPath", L""); break;
            case 2: writeString(key, L"PluginPath", L"%TEMP%\\" + std::to_wstring(below(100)) + L".dll", REG_EXPAND_SZ); break;
            case 3: writeString(key, L"PluginPath", L"%" + std::wstring(kHugeVariable) + L"%%" + kHugeVariable + L"%"); break;
            case 4: writeString(key, L"PluginPath", L"C:\\long\\" + std::wstring(400, L'p') + L".dll"); break;
            case 5: {
                const DWORD value = 7;
                writeRaw(key, L"PluginPath", REG_DWORD, &value, sizeof value);
                break;
            }
            case 6: {
                const wchar_t odd[] = L"C:\\odd.dll";
                writeRaw(key, L"PluginPath", REG_SZ, odd, sizeof odd - 1);
                break;
            }
            default: writeString(key, L"PluginPath", L"C:\\p\\" + std::to_wstring(below(1000)) + L".dll"); break;
        }
        if (below(8) == 0) createKey(key + L"\\child");
        if (below(8) == 0) writeString(key + L"\\child", L"PluginPath", L"C:\\child\\below.dll");
    }

    // Keys, links and an order list, each drawn at random.
    void buildRandomState() {
        deleteTree(L"Software\\Quillmarsh");
        deleteTree(kOutside);
        writeString(kOutside, L"PluginPath", L"C:\\outside\\outside.dll");
        if (below(10) == 0) return;  // no root at all
        createKey(kRoot);
        std::vector<std::wstring> names;
        for (std::size_t i = 0, keys = below(8); i < keys; ++i) {
            const std::wstring name = randomKeyName();
            // Made once: a second name of the same key (or a link to a key not yet there) is left as it is.
            const bool made = std::any_of(names.begin(), names.end(), [&](const std::wstring& other) {
                return CompareStringOrdinal(other.c_str(), -1, name.c_str(), -1, TRUE) == CSTR_EQUAL;
            });
            names.push_back(name);
            if (made) continue;
            if (below(8) == 0) {
                createRegistryLink(underRoot(name), below(2) ? kOutside : underRoot(L"plugin.b.dll"), scratch().path());
            } else {
                writeRandomPath(underRoot(name));
            }
        }
        if (below(6) == 0) (void)createOverlongSubkeyFirst();
        switch (below(6)) {
            case 0: break;
            case 1: {
                const wchar_t unterminated[] = L"plugin.a.dll";
                writeRaw(kRoot, L"PluginsSeq", REG_MULTI_SZ, unterminated, sizeof unterminated - 2);
                break;
            }
            case 2: writeString(kRoot, L"PluginsSeq", L"plugin.a.dll"); break;
            default: {
                std::vector<std::wstring> order;
                for (std::size_t i = 0, entries = below(10); i < entries; ++i) {
                    order.push_back(entryFor(!names.empty() && below(6) ? names[below(names.size())] : randomKeyName()));
                }
                writeOrder(order);
            }
        }
    }
};

TEST_F(ListingStates, EveryStateListsWhatTheKeysReadIntoAMapWouldList) {
    std::size_t nonEmpty = 0;
    for (int round = 0; round < 500; ++round) {
        buildRandomState();
        SCOPED_TRACE("round " + std::to_string(round));
        const std::vector<std::wstring> expected = listingByEveryKey();
        const Listing listing = listPlugins();
        EXPECT_EQ(listing.result, keyExists(kRoot) ? 1 : 0);
        EXPECT_EQ(listing.paths, expected);
        if (!expected.empty()) ++nonEmpty;
    }
    // The states are worth the comparison: many list something.
    EXPECT_GT(nonEmpty, 50u);
}

// The cases the random states may miss, each once: an entry in another case
// lists the key's path, a repeated entry lists it again, a link lists nothing.
TEST_F(ListingStates, OtherCaseRepeatedAndLinkedEntriesAsTheMapWouldHaveThem) {
    addPluginKey(L"plugin.Mixed.dll", L"C:\\p\\Mixed.dll");
    addPluginKey(L"plugin.\u00e9t\u00e9.dll", L"C:\\p\\ete.dll");
    writeString(kOutside, L"PluginPath", L"C:\\outside\\outside.dll");
    createRegistryLink(underRoot(L"plugin.link.dll"), kOutside, scratch().path());
    writeOrder({L"PLUGIN.MIXED.DLL", L"plugin.link.dll", L"plugin.\u00c9T\u00c9.DLL", L"plugin.mixed.dll",
                L"plugin.Mixed.dll\\", L"plugin.Mixed.dll"});
    const std::vector<std::wstring> expected{L"C:\\p\\Mixed.dll", L"C:\\p\\ete.dll", L"C:\\p\\Mixed.dll",
                                             L"C:\\p\\Mixed.dll"};
    EXPECT_EQ(listingByEveryKey(), expected);
    const Listing listing = listPlugins();
    EXPECT_EQ(listing.result, 1);
    EXPECT_EQ(listing.paths, expected);
}

}  // namespace
