// plugreg beside a plugin key that is a registry link to a key outside the
// plugin list, which holds a PluginPath of its own: no command follows it.
// list leaves it out, count counts it as a subkey, check names it
// registry-link, export leaves it out with a word, list --long and show tell
// nothing of its target, repair and move rewrite the order list alone, remove
// and add touch the link alone and never its target.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "ToolRun.h"
#include "support/RawRegistry.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

const std::wstring kVictim = L"Software\\PlugregLinkVictim";

class PlugregLink : public Plugreg {
protected:
    void SetUp() override {
        Plugreg::SetUp();
        if (IsSkipped()) return;
        deleteTree(kVictim);
        plugin_ = existingFile(L"a.dll");
        addPluginKey(L"plugin.a.dll", plugin_);
        writeString(kVictim, L"PluginPath", L"C:\\victim\\victim.dll");
        createRegistryLink(underRoot(L"plugin.link.dll"), kVictim, L"");
        writeOrder({L"plugin.a.dll", L"plugin.link.dll"});
        victimBefore_ = snapshotTree()[kVictim];
    }
    void TearDown() override {
        Plugreg::TearDown();
        deleteTree(kVictim);
    }
    void expectVictimUntouched() {
        EXPECT_EQ(snapshotTree()[kVictim], victimBefore_);
        EXPECT_TRUE(keyExists(kVictim));
    }

    std::wstring plugin_;

private:
    std::map<std::wstring, RawValue> victimBefore_;
};

TEST_F(PlugregLink, ListLeavesItOutAndCountCountsItAsASubkey) {
    const ToolRun list = runTool({L"list"});
    EXPECT_EQ(list.exitCode, 0u) << list.err;
    EXPECT_EQ(list.out, utf8(plugin_) + "\n");
    EXPECT_EQ(runTool({L"count"}).out, "2\n");
    expectVictimUntouched();
}

TEST_F(PlugregLink, CheckNamesItARegistryLink) {
    const ToolRun check = runTool({L"check", L"--json"});
    EXPECT_EQ(check.exitCode, 1u);
    const nlohmann::json findings = nlohmann::json::parse(check.out);
    ASSERT_EQ(findings.size(), 1u) << check.out;
    EXPECT_EQ(findings[0]["code"], "registry-link");
    EXPECT_EQ(findings[0]["subject"], "plugin.link.dll");
    expectVictimUntouched();
}

TEST_F(PlugregLink, ExportLeavesItOutWithAWord) {
    const ToolRun run = runTool({L"export"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    const nlohmann::json file = nlohmann::json::parse(run.out);
    ASSERT_EQ(file["plugins"].size(), 1u) << run.out;
    EXPECT_EQ(file["plugins"][0]["name"], "plugin.a.dll");
    EXPECT_NE(run.err.find("left out \"plugin.link.dll\": it is a registry link"), std::string::npos) << run.err;
    expectVictimUntouched();
}

TEST_F(PlugregLink, RemoveDeletesTheLinkAndNotItsTarget) {
    const ToolRun run = runTool({L"remove", L"C:\\any\\LINK.dll"});
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, "removed plugin.link.dll\n");
    EXPECT_EQ(subKeys(kRoot), Names{L"plugin.a.dll"});
    EXPECT_EQ(storedOrder(), Names{L"plugin.a.dll"});
    expectVictimUntouched();
}

TEST_F(PlugregLink, AddRefusesToWriteThroughIt) {
    const TreeSnapshot before = snapshotTree();
    const ToolRun run = runTool({L"add", L"C:\\new\\link.dll"});
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_NE(run.err.find("is a registry link"), std::string::npos) << run.err;
    EXPECT_EQ(snapshotTree(), before);
}

// The commands that tell each plugin's story read the link as what it is.
TEST_F(PlugregLink, ListLongAndShowTellNoStoryOfItsTarget) {
    const ToolRun text = runTool({L"list", L"--long"});
    EXPECT_EQ(text.exitCode, 0u) << text.err;
    EXPECT_EQ(text.out.find("victim"), std::string::npos) << text.out;
    EXPECT_NE(text.out.find("subkey \"plugin.link.dll\" is a registry link"), std::string::npos) << text.out;
    const ToolRun json = runTool({L"list", L"--long", L"--json"});
    EXPECT_EQ(json.exitCode, 0u) << json.err;
    const nlohmann::json plugins = nlohmann::json::parse(json.out);
    ASSERT_EQ(plugins.size(), 1u) << json.out;
    EXPECT_EQ(plugins[0]["name"], "plugin.a.dll");
    const ToolRun show = runTool({L"show", L"link.dll"});
    EXPECT_EQ(show.exitCode, 1u);
    EXPECT_EQ(show.out, "");
    EXPECT_EQ(show.err.find("victim"), std::string::npos) << show.err;
    expectVictimUntouched();
}

// repair and move rewrite the order list alone: the link keeps its entry, as a
// subkey does, and nothing is read or written through it.
TEST_F(PlugregLink, RepairAndMoveRewriteTheOrderListAlone) {
    for (const wchar_t* option : {L"--dry-run", L""}) {
        std::vector<std::wstring> command{L"repair"};
        if (*option) command.push_back(option);
        const ToolRun repair = runTool(command);
        EXPECT_EQ(repair.exitCode, 0u) << repair.err;
        EXPECT_NE(repair.out.find("[registry-link]"), std::string::npos) << repair.out;
        EXPECT_EQ(storedOrder(), (Names{L"plugin.a.dll", L"plugin.link.dll"}));
    }
    const ToolRun move = runTool({L"move", L"link.dll", L"--to", L"0"});
    EXPECT_EQ(move.exitCode, 0u) << move.err;
    EXPECT_NE(move.err.find("plugin.link.dll is a registry link"), std::string::npos) << move.err;
    EXPECT_EQ(storedOrder(), (Names{L"plugin.link.dll", L"plugin.a.dll"}));
    EXPECT_TRUE(isRegistryLink(underRoot(L"plugin.link.dll")));
    EXPECT_EQ(runTool({L"list"}).out, utf8(plugin_) + "\n");
    expectVictimUntouched();
}

}  // namespace
