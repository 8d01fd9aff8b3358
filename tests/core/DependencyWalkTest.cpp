// The walk through a plugin's dependencies, over a resolver made of a table:
// what it reports missing, through which chain, and that it ends on loops and
// on endless chains within its bounds.
#include <gtest/gtest.h>

#include <map>

#include "core/DependencyWalk.h"

using namespace plugreg;

namespace {

ImageFacts dll(std::vector<std::string> imports, std::vector<std::string> delayImports = {}) {
    ImageFacts facts;
    facts.outcome = ImageOutcome::Image;
    facts.machine = kMachineX86;
    facts.dll = true;
    facts.imports = std::move(imports);
    facts.delayImports = std::move(delayImports);
    return facts;
}

// Names in `found` are files to follow, names in `system` the system's own,
// any other name is missing. Every question is counted.
struct TableResolver final : DllResolver {
    std::map<std::string, ImageFacts> found;
    std::vector<std::string> system;
    std::vector<std::string> asked;

    LocatedDll locate(const std::string& name) override {
        asked.push_back(name);
        LocatedDll located;
        if (std::find(system.begin(), system.end(), upperCaseDllName(name)) != system.end()) {
            located.kind = LocatedDll::Kind::Supplied;
        } else if (const auto file = found.find(upperCaseDllName(name)); file != found.end()) {
            located.kind = LocatedDll::Kind::Found;
            located.facts = file->second;
        }
        return located;
    }
};

TEST(DependencyWalk, AMissingDllBehindAHelperIsNamedWithItsChain) {
    TableResolver resolver;
    resolver.system = {"KERNEL32.DLL"};
    resolver.found["HELPER.DLL"] = dll({"KERNEL32.dll", "VCRUNTIME140.dll"});
    const DependencyWalk walk = walkDependencies("plugin.dll", dll({"KERNEL32.dll", "helper.dll"}), resolver);
    ASSERT_EQ(walk.missing.size(), 1u);
    EXPECT_EQ(walk.missing[0].name, "VCRUNTIME140.dll");
    EXPECT_EQ(walk.missing[0].neededBy, (std::vector<std::string>{"plugin.dll", "helper.dll"}));
    EXPECT_FALSE(walk.missing[0].delayLoaded);
    EXPECT_FALSE(walk.cut);
    // kernel32 is asked about once, though two modules import it.
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"KERNEL32.dll", "helper.dll", "VCRUNTIME140.dll"}));
}

TEST(DependencyWalk, ASystemDllIsNotFollowed) {
    TableResolver resolver;
    resolver.system = {"USER32.DLL"};
    resolver.found["USER32.DLL"] = dll({"never-asked.dll"});
    const DependencyWalk walk = walkDependencies("plugin.dll", dll({"user32.dll"}), resolver);
    EXPECT_TRUE(walk.missing.empty());
    EXPECT_EQ(resolver.asked.size(), 1u);
}

TEST(DependencyWalk, DelayLoadedNeedsAreWarningsUnlessAPlainImportNeedsThemToo) {
    TableResolver resolver;
    resolver.found["LATE.DLL"] = dll({"behind-late.dll"});
    const DependencyWalk walk =
        walkDependencies("plugin.dll", dll({"both.dll"}, {"late.dll", "BOTH.dll", "gone.dll"}), resolver);
    std::map<std::string, bool> delayed;
    for (const MissingDll& missing : walk.missing) delayed[missing.name] = missing.delayLoaded;
    EXPECT_EQ(delayed, (std::map<std::string, bool>{{"both.dll", false}, {"gone.dll", true}, {"behind-late.dll", true}}));
}

TEST(DependencyWalk, ALoopEndsWithEachNameAskedOnce) {
    TableResolver resolver;
    resolver.found["A.DLL"] = dll({"b.dll"});
    resolver.found["B.DLL"] = dll({"a.dll", "PLUGIN.DLL", "b.dll"});
    const DependencyWalk walk = walkDependencies("plugin.dll", dll({"a.dll"}), resolver);
    EXPECT_TRUE(walk.missing.empty());
    EXPECT_FALSE(walk.cut);
    EXPECT_EQ(resolver.asked, (std::vector<std::string>{"a.dll", "b.dll"}));
}

// Every DLL found imports one more that is found: the walk stops at its bounds.
struct EndlessResolver final : DllResolver {
    std::size_t asked = 0;
    LocatedDll locate(const std::string&) override {
        LocatedDll located;
        // A walk with no bound of its own would never end: this ends it, and the test fails.
        if (++asked > 10000) return located;
        located.kind = LocatedDll::Kind::Found;
        located.facts = dll({"next" + std::to_string(asked) + ".dll", "side" + std::to_string(asked) + ".dll"});
        return located;
    }
};

TEST(DependencyWalk, AnEndlessChainStopsAtTheBounds) {
    for (const WalkLimits limits : {WalkLimits{8, 64}, WalkLimits{1000, 64}, WalkLimits{3, 1000}}) {
        EndlessResolver resolver;
        const DependencyWalk walk = walkDependencies("plugin.dll", dll({"first.dll"}), resolver, limits);
        EXPECT_TRUE(walk.cut);
        EXPECT_LE(resolver.asked, limits.modules);
        EXPECT_EQ(walk.located, resolver.asked);
        EXPECT_TRUE(walk.missing.empty());
    }
}

TEST(DependencyWalk, TheDefaultBoundsAreWhatTheToolSays) {
    EndlessResolver resolver;
    const DependencyWalk walk = walkDependencies("plugin.dll", dll({"first.dll"}), resolver);
    EXPECT_TRUE(walk.cut);
    EXPECT_LE(resolver.asked, WalkLimits().modules);
}

}  // namespace
