// plugreg import against refusals, registry links and files beyond its
// bounds: whatever it refuses, it refuses before its first change.
#include <windows.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;
using nlohmann::json;

namespace {

json plugin(const std::string& name, const std::string& path) { return json{{"name", name}, {"path", path}}; }

std::string pluginFile(const std::vector<json>& plugins) {
    return json{{"format", "plugreg-plugins"}, {"version", 1}, {"plugins", plugins}}.dump();
}

std::vector<std::wstring> importArguments(const std::wstring& file, bool replace) {
    std::vector<std::wstring> arguments{L"import", file};
    if (replace) arguments.push_back(L"--replace");
    return arguments;
}

// plugin.keep.dll (whose path the file changes) and plugin.gone.dll (which
// --replace removes), both listed; the file also adds plugin.fresh.dll.
void plantKeepAndGone() {
    addPluginKey(L"plugin.keep.dll", L"C:\\old\\keep.dll");
    addPluginKey(L"plugin.gone.dll", L"C:\\old\\gone.dll");
    writeOrder({L"plugin.gone.dll", L"plugin.keep.dll"});
}

const std::string kKeepAndFresh =
    pluginFile({plugin("plugin.keep.dll", "C:\\new\\keep.dll"), plugin("plugin.fresh.dll", "C:\\new\\fresh.dll")});

// A key whose DACL (or shape) refuses what the import needs of it.
struct RefusalCase {
    const char* what;
    const wchar_t* key;  // below the root; empty for the root itself
    DWORD allowed;       // what its DACL grants; 0 leaves the DACL as it is
    bool replace;
    bool subkeyBelowKey;  // a subkey of its own below `key`
    const char* inMessage;
};

class PlugregImportRefusal : public Plugreg, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(PlugregImportRefusal, ChangesNothing) {
    const RefusalCase& c = GetParam();
    plantKeepAndGone();
    const std::wstring key = *c.key ? underRoot(c.key) : kRoot;
    if (c.subkeyBelowKey) createKey(key + L"\\own");
    const std::wstring file = fileWith(L"plugreg-refused-import.json", kKeepAndFresh);
    const RootSnapshot before = snapshotRoot();
    ToolRun run;
    {
        std::unique_ptr<AccessRestriction> restriction;
        if (c.allowed != 0) restriction = std::make_unique<AccessRestriction>(key, c.allowed);
        run = runTool(importArguments(file, c.replace));
    }
    EXPECT_EQ(run.exitCode, 1u) << run.out;
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.inMessage), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    // No path overwritten, no key created or removed, the order list as it was.
    EXPECT_EQ(snapshotRoot(), before);
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregImportRefusal,
    ::testing::Values(
        RefusalCase{"root_refuses_set_value_and_create_subkey", L"", KEY_READ, false, false,
                    "cannot be opened for writing"},
        RefusalCase{"root_refuses_set_value_only", L"", KEY_READ | KEY_CREATE_SUB_KEY, false, false,
                    "cannot be opened for writing"},
        RefusalCase{"a_key_whose_path_changes_refuses_set_value", L"plugin.keep.dll", KEY_READ, false, false,
                    "the path of plugin key \"plugin.keep.dll\" cannot be written"},
        // Wine grants DELETE whatever the DACL says (Windows does not), so the
        // refusal made here is that of the query the removal's check needs.
        RefusalCase{"a_key_that_replace_removes_refuses_opening", L"plugin.gone.dll", KEY_NOTIFY, true, false,
                    "--replace cannot remove plugin key \"plugin.gone.dll\""},
        RefusalCase{"a_key_that_replace_removes_has_a_subkey", L"plugin.gone.dll", 0, true, true,
                    "it has subkeys of its own"}),
    [](const auto& info) { return std::string(info.param.what); });

// A refused key the file does not change is no refusal: its path stays as it is.
TEST_F(Plugreg, ImportPassesOverARefusingKeyItLeavesAlone) {
    plantKeepAndGone();
    AccessRestriction readOnly(underRoot(L"plugin.gone.dll"), KEY_READ);
    const ToolRun run = runTool({L"import", fileWith(L"plugreg-import.json", kKeepAndFresh)});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(storedOrder(), (std::vector<std::wstring>{L"plugin.keep.dll", L"plugin.fresh.dll", L"plugin.gone.dll"}));
}

// Refusals too are named up to 100, and the rest counted.
TEST_F(Plugreg, ImportNamesAHundredRefusedKeysAndCountsTheRest) {
    std::vector<json> plugins;
    std::vector<std::unique_ptr<AccessRestriction>> restrictions;
    for (int i = 0; i < 130; ++i) {
        const std::wstring name = L"plugin.r" + std::to_wstring(i) + L".dll";
        addPluginKey(name, L"C:\\old\\r" + std::to_wstring(i) + L".dll");
        plugins.push_back(plugin(utf8(name), "C:\\new\\r" + std::to_string(i) + ".dll"));
    }
    for (int i = 0; i < 130; ++i) {
        restrictions.push_back(std::make_unique<AccessRestriction>(underRoot(L"plugin.r" + std::to_wstring(i) + L".dll"), KEY_READ));
    }
    const RootSnapshot before = snapshotRoot();
    const ToolRun run = runTool({L"import", fileWith(L"plugreg-refused-import.json", pluginFile(plugins))});
    restrictions.clear();
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 102) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("plugreg: and 30 more\nplugreg: nothing was imported\n"), std::string::npos)
        << run.err.substr(run.err.size() - 300);
    EXPECT_EQ(snapshotRoot(), before);
}

const std::wstring kVictim = L"Software\\PlugregImportVictim";

class PlugregImportLink : public Plugreg {
protected:
    void SetUp() override {
        Plugreg::SetUp();
        if (IsSkipped()) return;
        deleteTree(kVictim);
        writeString(kVictim, L"PluginPath", L"C:\\victim\\victim.dll");
        createKey(kVictim + L"\\inside");
    }
    void TearDown() override {
        deleteTree(kVictim);
        Plugreg::TearDown();
    }
    static void expectVictimWhole() {
        EXPECT_EQ(readRaw(kVictim, L"PluginPath").value_or(RawValue{}).units(), std::wstring(L"C:\\victim\\victim.dll") + L'\0');
        EXPECT_TRUE(keyExists(kVictim + L"\\inside"));
    }
};

TEST_F(PlugregImportLink, ReplaceNeitherFollowsNorDeletesALink) {
    addPluginKey(L"plugin.keep.dll", L"C:\\old\\keep.dll");
    createRegistryLink(underRoot(L"plugin.link.dll"), kVictim, L"");
    writeOrder({L"plugin.link.dll", L"plugin.keep.dll"});
    const std::wstring file = fileWith(L"plugreg-link-import.json", pluginFile({plugin("plugin.keep.dll", "C:\\old\\keep.dll")}));
    const ToolRun run = runTool({L"import", file, L"--replace"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_NE(run.err.find("left \"plugin.link.dll\" as it is: it is a registry link"), std::string::npos) << run.err;
    EXPECT_TRUE(isRegistryLink(underRoot(L"plugin.link.dll")));
    expectVictimWhole();
}

TEST_F(PlugregImportLink, AFilePluginWhoseKeyIsALinkIsRefused) {
    addPluginKey(L"plugin.keep.dll", L"C:\\old\\keep.dll");
    createRegistryLink(underRoot(L"plugin.link.dll"), kVictim, L"");
    writeOrder({L"plugin.keep.dll"});
    const std::wstring file = fileWith(
        L"plugreg-link-import.json",
        pluginFile({plugin("plugin.keep.dll", "C:\\new\\keep.dll"), plugin("plugin.link.dll", "C:\\new\\link.dll")}));
    const ToolRun run = runTool({L"import", file});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("plugin key \"plugin.link.dll\" is a registry link"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos) << run.err;
    EXPECT_EQ(readRaw(underRoot(L"plugin.keep.dll"), L"PluginPath")->units(), std::wstring(L"C:\\old\\keep.dll") + L'\0');
    EXPECT_EQ(storedOrder(), std::vector<std::wstring>{L"plugin.keep.dll"});
    EXPECT_TRUE(isRegistryLink(underRoot(L"plugin.link.dll")));
    expectVictimWhole();
}

// "C:\" and folders of 'p' up to `units` code units in all, ending in "\x.dll".
std::string pathOfUnits(std::size_t units) {
    std::string path = "C:\\";
    while (path.size() + 6 < units) path += path.size() % 200 == 0 ? '\\' : 'p';
    path.resize(units - 6, 'p');
    return path + "\\x.dll";
}

// A file at or past one of import's bounds.
struct BoundCase {
    const char* what;
    std::string (*text)();
    bool imported;                      // at the bound: imported; past it: refused whole
    std::vector<std::string> inMessage;  // when refused
};

class PlugregImportBound : public Plugreg, public ::testing::WithParamInterface<BoundCase> {};

TEST_P(PlugregImportBound, IsImportedAtTheBoundAndRefusedPastIt) {
    const BoundCase& c = GetParam();
    addPluginKey(L"plugin.other.dll", L"C:\\other.dll");
    writeOrder({L"plugin.other.dll"});
    const RootSnapshot before = snapshotRoot();
    const std::wstring file = fileWith(L"plugreg-bound-import.json", c.text());
    const ToolRun run = runTool({L"import", file});
    if (c.imported) {
        EXPECT_EQ(run.exitCode, 0u) << run.err.substr(0, 2000);
        EXPECT_NE(snapshotRoot(), before);
        return;
    }
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.out, "");
    for (const std::string& piece : c.inMessage) EXPECT_NE(run.err.find(piece), std::string::npos) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("nothing was imported"), std::string::npos);
    EXPECT_LT(run.err.size(), 2000u) << "one sentence, not one per entry";
    EXPECT_EQ(snapshotRoot(), before);
}

constexpr std::size_t kMegabytes64 = 64u * 1024 * 1024;

// A file of one plugin, padded with spaces to `bytes`.
std::string paddedTo(std::size_t bytes) {
    std::string text = pluginFile({plugin("plugin.x.dll", "C:\\x.dll")});
    text.resize(bytes, ' ');
    return text;
}

std::string manyPlugins(std::size_t count) {
    std::string text = "{\"format\": \"plugreg-plugins\", \"version\": 1, \"plugins\": [";
    for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ",{}";
    return text + "]}";
}

INSTANTIATE_TEST_SUITE_P(
    Table, PlugregImportBound,
    ::testing::Values(
        BoundCase{"path_of_32767_units", [] { return pluginFile({plugin("plugin.x.dll", pathOfUnits(32767))}); }, true, {}},
        BoundCase{"path_of_32768_units", [] { return pluginFile({plugin("plugin.x.dll", pathOfUnits(32768))}); }, false,
                  {"plugins[0] (\"plugin.x.dll\"): registration refuses its path: the path has 32768 code units, more than the 32767"}},
        BoundCase{"path_of_50_million_units", [] { return pluginFile({plugin("plugin.x.dll", pathOfUnits(50000000))}); },
                  false, {"the path has 50000000 code units"}},
        BoundCase{"file_of_64_MB", [] { return paddedTo(kMegabytes64); }, true, {}},
        BoundCase{"file_of_64_MB_and_a_byte", [] { return paddedTo(kMegabytes64 + 1); }, false,
                  {"it is larger than 64 MB (67,108,864 bytes), the most that import reads"}},
        BoundCase{"100001_plugins", [] { return manyPlugins(100001); }, false,
                  {"\"plugins\": it lists more than 100,000 plugins, the most that import takes"}},
        // As many duplicate entries as 64 MB holds: refused by their count, before any is judged.
        BoundCase{"64_MB_of_duplicate_entries",
                  [] {
                      std::string text = "{\"format\": \"plugreg-plugins\", \"version\": 1, \"plugins\": [";
                      const std::string entry = plugin("plugin.x.dll", "C:\\x.dll").dump();
                      while (text.size() + 2 * entry.size() + 3 < kMegabytes64) text += entry + ",";
                      return text + entry + "]}";
                  },
                  false, {"more than 100,000 plugins"}},
        BoundCase{"a_million_nested_arrays",
                  [] {
                      return "{\"format\": \"plugreg-plugins\", \"version\": 1, \"plugins\": [], \"more\": " +
                             std::string(1000001, '[') + std::string(1000001, ']') + "}";
                  },
                  false, {"the file: it holds more than 1,000,000 JSON values"}}),
    [](const auto& info) { return std::string(info.param.what); });

// 100,000 plugins, each wrong: no more than the bound, so each is judged, and
// 100 are named.
TEST_F(Plugreg, ImportNamesAHundredFaultsAndCountsTheRest) {
    std::vector<json> plugins;
    for (int i = 0; i < 100000; ++i) plugins.push_back(plugin("plugin.wrong.dll", "C:\\p\\" + std::to_string(i) + ".dll"));
    const ToolRun run = runTool({L"import", fileWith(L"plugreg-faulty-import.json", pluginFile(plugins))});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 102) << run.err.substr(0, 2000);
    EXPECT_NE(run.err.find("plugins[99] (\"plugin.wrong.dll\"): its name differs from \"plugin.99.dll\""),
              std::string::npos);
    EXPECT_EQ(run.err.find("plugins[100]"), std::string::npos);
    EXPECT_NE(run.err.find(": and 99,900 more\nplugreg: nothing was imported\n"), std::string::npos)
        << run.err.substr(run.err.size() - 300);
    EXPECT_FALSE(keyExists(L"Software\\Quillmarsh"));
}

}  // namespace
