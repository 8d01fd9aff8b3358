// export, then import --replace into an emptied profile: the same listing and
// the same plugin keys, for random states of every kind the library lists.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

// Every plugin key ("plugin." in any case) with its values: foreign subkeys
// are no plugins, and export leaves them to their owner.
RootSnapshot pluginKeys() {
    RootSnapshot keys;
    for (const auto& [path, values] : snapshotRoot()) {
        if (path == kRoot) continue;
        const std::wstring name = path.substr(kRoot.size() + 1);
        if (CompareStringOrdinal(name.substr(0, 7).c_str(), -1, L"plugin.", -1, TRUE) == CSTR_EQUAL) keys[path] = values;
    }
    return keys;
}

// File names with Unicode beyond the code page, an astral character, and letter case.
const std::vector<std::wstring> kFileNames{L"Alpha.dll",       L"beta.DLL",          L"\u00c4rger.dll",
                                           L"\u041f\u043b\u0430\u0433\u0438\u043d.dll", L"\U0001F600.dll",
                                           L"with space.dll",  L"Gamma.plugin.dll",  L"Zeta.dll"};

// A random state: plugin keys of every kind the library lists, foreign
// subkeys, and an order list with stale entries, entries in another letter
// case, and keys it lacks.
void plantRandomState(std::mt19937& random) {
    const auto chance = [&](int percent) { return std::uniform_int_distribution<int>(0, 99)(random) < percent; };
    std::vector<std::wstring> names;
    std::vector<std::wstring> paths;
    const std::size_t count = std::uniform_int_distribution<std::size_t>(1, kFileNames.size())(random);
    for (std::size_t i = 0; i < count; ++i) {
        const std::wstring& file = kFileNames[i];
        std::wstring name = L"plugin." + file;
        std::wstring path = L"C:\\Plug" + std::to_wstring(i) + L"\\" + file;
        DWORD type = REG_SZ;
        const int kind = std::uniform_int_distribution<int>(0, 4)(random);
        if (kind == 1) {
            path = L"%PLUGREG_ROUND_TRIP%\\" + file;
            type = REG_EXPAND_SZ;
        } else if (kind == 2) {
            // Copied by an installer under another name.
            path = L"C:\\Plug\\Shared" + std::to_wstring(i) + L".dll";
        } else if (kind == 3 && !paths.empty()) {
            // A second key to a file that another key names.
            path = paths[std::uniform_int_distribution<std::size_t>(0, paths.size() - 1)(random)];
        } else if (kind == 4) {
            name = L"PLUGIN." + file;
        }
        writeString(underRoot(name), L"PluginPath", path, type);
        names.push_back(name);
        paths.push_back(path);
    }
    if (chance(50)) writeString(underRoot(L"Foreign"), L"Setting", L"kept by its owner");
    std::vector<std::wstring> order;
    for (const std::wstring& name : names) {
        if (chance(80)) order.push_back(chance(20) ? L"plugin." + name.substr(7) : name);
    }
    std::shuffle(order.begin(), order.end(), random);
    if (chance(40)) order.insert(order.begin() + static_cast<std::ptrdiff_t>(order.size() / 2), L"plugin.gone.dll");
    if (chance(30)) order.push_back(L"Foreign");
    createKey(kRoot);
    writeOrder(order);
}

TEST_F(Plugreg, ExportThenReplacingImportRestoresWhatWasListed) {
    SetEnvironmentVariableW(L"PLUGREG_ROUND_TRIP", L"D:\\Round\\Trip");
    const std::wstring file = scratchPath(L"plugreg-round-trip-random.json");
    for (unsigned seed = 1; seed <= 12; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::mt19937 random(seed);
        plantRandomState(random);
        const ToolRun listBefore = runTool({L"list", L"--json"});
        ASSERT_EQ(listBefore.exitCode, 0u) << listBefore.err;
        const RootSnapshot keysBefore = pluginKeys();

        const ToolRun exported = runTool({L"export", file});
        ASSERT_EQ(exported.exitCode, 0u) << exported.err;
        deleteTree(L"Software\\Quillmarsh");
        createKey(kRoot);  // an emptied profile
        const ToolRun imported = runTool({L"import", L"--replace", file});
        ASSERT_EQ(imported.exitCode, 0u) << imported.err;

        EXPECT_EQ(runTool({L"list", L"--json"}).out, listBefore.out);
        EXPECT_EQ(pluginKeys(), keysBefore);
        deleteTree(L"Software\\Quillmarsh");
    }
    SetEnvironmentVariableW(L"PLUGREG_ROUND_TRIP", nullptr);
}

}  // namespace
