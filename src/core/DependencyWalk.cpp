#include "DependencyWalk.h"

#include <deque>
#include <set>

namespace plugreg {

namespace {

struct Module {
    const ImageFacts* facts;
    std::vector<std::string> chain;  // the plugin's name, then each DLL on the way to this one
    bool delayed;
};

}  // namespace

DependencyWalk walkDependencies(const std::string& pluginName, const ImageFacts& plugin, DllResolver& resolver,
                                const WalkLimits& limits) {
    DependencyWalk walk;
    std::set<std::string> seen{upperCaseDllName(pluginName)};
    // The facts of the modules found stay here while the queues point at them.
    std::deque<LocatedDll> found;
    // Everything that plain imports reach is walked before anything that only
    // a delay-load reaches, so a DLL is a fault whenever any plain chain needs it.
    std::deque<Module> plain{Module{&plugin, {pluginName}, false}};
    std::deque<Module> delayed;

    while (!plain.empty() || !delayed.empty()) {
        std::deque<Module>& queue = plain.empty() ? delayed : plain;
        const Module module = std::move(queue.front());
        queue.pop_front();
        // The plugin is at depth 0; its own imports are always looked at.
        if (module.chain.size() > limits.depth) {
            walk.cut = walk.cut || !module.facts->imports.empty() || !module.facts->delayImports.empty();
            continue;
        }
        for (const bool delayLoad : {false, true}) {
            const std::vector<std::string>& names = delayLoad ? module.facts->delayImports : module.facts->imports;
            for (const std::string& name : names) {
                if (!seen.insert(upperCaseDllName(name)).second) continue;
                if (walk.located >= limits.modules) {
                    walk.cut = true;
                    return walk;
                }
                ++walk.located;
                LocatedDll located = resolver.locate(name);
                const bool needDelayed = module.delayed || delayLoad;
                if (located.kind == LocatedDll::Kind::Missing) {
                    walk.missing.push_back(MissingDll{name, module.chain, needDelayed, located.note});
                } else if (located.kind == LocatedDll::Kind::Found) {
                    found.push_back(std::move(located));
                    std::vector<std::string> chain = module.chain;
                    chain.push_back(name);
                    (needDelayed ? delayed : plain).push_back(Module{&found.back().facts, std::move(chain), needDelayed});
                }
            }
        }
    }
    return walk;
}

}  // namespace plugreg
