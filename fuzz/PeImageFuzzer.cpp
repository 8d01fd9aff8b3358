// Arbitrary bytes as a plugin's file: the image reader, then the dependency
// walk with a resolver that answers every DLL name with the same image (so a
// DLL that imports itself, or names of its own, make loops and long chains).
// Invariants are checked here; a violation aborts, which the fuzzer reports.

#include <cstdint>
#include <cstdlib>

#include "core/DependencyWalk.h"
#include "core/PeImage.h"

using namespace plugreg;

namespace {

void require(bool condition) {
    if (!condition) std::abort();
}

struct SameImageResolver final : DllResolver {
    explicit SameImageResolver(const ImageFacts& facts) : facts_(facts) {}
    LocatedDll locate(const std::string& name) override {
        ++asked;
        LocatedDll located;
        // Names that start with a digit are missing, the others found.
        if (!name.empty() && (name[0] < '0' || name[0] > '9')) {
            located.kind = LocatedDll::Kind::Found;
            located.facts = facts_;
        }
        return located;
    }
    std::size_t asked = 0;

private:
    const ImageFacts& facts_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    BufferSource source(data, size);
    const ImageFacts facts = readImage(source);
    require(facts.bytesRead <= kMaxImageBytesRead);
    require(facts.outcome != ImageOutcome::ReadFailed);
    if (facts.outcome != ImageOutcome::Image) {
        require(!facts.problem.empty() && facts.imports.empty() && facts.delayImports.empty());
        return 0;
    }
    require(facts.imports.size() <= kMaxImportedDlls && facts.delayImports.size() <= kMaxImportedDlls);
    for (const auto* names : {&facts.imports, &facts.delayImports}) {
        for (const std::string& name : *names) require(!name.empty() && name.size() < kMaxDllNameBytes);
    }
    SameImageResolver resolver(facts);
    const WalkLimits limits;
    const DependencyWalk walk = walkDependencies("plugin.dll", facts, resolver, limits);
    require(resolver.asked == walk.located && walk.located <= limits.modules);
    return 0;
}
