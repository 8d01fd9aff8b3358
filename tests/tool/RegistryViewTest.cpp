// Which registry view the tool uses: beside a 32-bit view's plugin list of its
// own, every command reads and changes the 64-bit one, which the library
// uses, and says so truly; the 32-bit view's list stays as it was.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ToolRun.h"
#include "support/RawRegistry.h"
#include "support/RegistryViews.h"

using namespace testreg;

namespace {

using Names = std::vector<std::wstring>;

// A command with all it may change in the 64-bit view. The 32-bit view has no field because its
// expected state is the same in each case: unchanged.
struct ToolViewCase {
    const char* what;
    std::vector<std::wstring> arguments;
    const char* out;      // all of standard output
    Names keysAfter;      // the plugin keys of the 64-bit view afterwards
    Names orderAfter;
};

class PlugregRegistryViews : public Plugreg, public ::testing::WithParamInterface<ToolViewCase> {};

// The keys and the order list are compared apart, as a command such as move may change one and
// must leave the other.
TEST_P(PlugregRegistryViews, EveryCommandUsesThe64BitViewAndLeavesThe32BitOneAlone) {
    const ToolViewCase& c = GetParam();
    plantAListInEachView();
    // Taken after planting, so the 32-bit list is part of it and a command that strays into that
    // view shows up in the comparison at the end.
    const TreeSnapshot before = thirtyTwoBitTree();
    const ToolRun run = runTool(c.arguments);
    EXPECT_EQ(run.exitCode, 0u) << run.err;
    EXPECT_EQ(run.out, c.out);
    EXPECT_EQ(subKeys(kRoot), c.keysAfter);
    EXPECT_EQ(storedOrder(), c.orderAfter);
    EXPECT_EQ(thirtyTwoBitTree(), before);
}

// The keys in the order of their names, as subKeys() is expected to give them.
const Names kBothKeys{L"plugin.a.dll", L"plugin.b.dll"};
// The planted order runs against the order of the names, so output that follows the keys instead
// of the order list is noticed.
const Names kBThenA{L"plugin.b.dll", L"plugin.a.dll"};

// Each command that changes something does so in one view. Removing z.dll is the telling case:
// only the 32-bit view has it, so a tool that looked there would report a removal. Here it must
// say "was not registered", still with exit code 0. The planted paths name no files, which is why
// repair has two findings left over though the order list is right, and it succeeds all the same.
INSTANTIATE_TEST_SUITE_P(
    Table, PlugregRegistryViews,
    ::testing::Values(
        ToolViewCase{"list", {L"list"}, "C:\\64\\b.dll\nC:\\64\\a.dll\n", kBothKeys, kBThenA},
        ToolViewCase{"count", {L"count"}, "2\n", kBothKeys, kBThenA},
        ToolViewCase{"add", {L"add", L"--at", L"0", L"C:\\64\\z.dll"}, "added plugin.z.dll at position 0\n",
                     {L"plugin.a.dll", L"plugin.b.dll", L"plugin.z.dll"},
                     {L"plugin.z.dll", L"plugin.b.dll", L"plugin.a.dll"}},
        ToolViewCase{"add_again", {L"add", L"C:\\64\\a.dll"}, "added plugin.a.dll at position 1\n", kBothKeys,
                     kBThenA},
        ToolViewCase{"remove", {L"remove", L"a.dll"}, "removed plugin.a.dll\n", {L"plugin.b.dll"},
                     {L"plugin.b.dll"}},
        ToolViewCase{"remove_one_only_the_32_bit_view_has", {L"remove", L"z.dll"},
                     "plugin.z.dll was not registered\n", kBothKeys, kBThenA},
        ToolViewCase{"move", {L"move", L"a.dll", L"--to", L"0"}, "moved plugin.a.dll from position 1 to position 0\n",
                     kBothKeys, {L"plugin.a.dll", L"plugin.b.dll"}},
        ToolViewCase{"repair", {L"repair"},
                     "the order list is right: it names each of the 2 plugin keys once\n"
                     "not mended by repair: plugin key \"plugin.a.dll\": its path \"C:\\64\\a.dll\" names no "
                     "existing file [file-missing]\n"
                     "not mended by repair: plugin key \"plugin.b.dll\": its path \"C:\\64\\b.dll\" names no "
                     "existing file [file-missing]\n"
                     "Run 'plugreg check' for the whole diagnosis.\n",
                     kBothKeys, kBThenA}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
