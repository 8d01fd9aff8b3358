#pragma once
// Which DLLs a plugin needs that the loader would not find: its imports, and
// the imports of the DLLs found for them, in turn. Where the loader looks is
// the resolver's business; this walk only follows what it is told, each DLL
// name once (so a loop of dependencies ends), to a bounded depth and number of
// modules.

#include <cstddef>
#include <string>
#include <vector>

#include "PeImage.h"

namespace plugreg {

// Where the loader finds a DLL name.
struct LocatedDll {
    enum class Kind {
        Supplied,  // the system provides it (an API set, a KnownDLL, a system folder): not followed
        Found,     // a file outside the system's folders: its imports are followed
        Missing    // nowhere the loader looks, or no usable image where it looks
    };
    Kind kind = Kind::Missing;
    std::string location;  // the file found, UTF-8
    std::string note;      // for Missing: what was found instead, if anything
    ImageFacts facts;      // for Found: the file's own headers and imports
};

class DllResolver {
public:
    virtual ~DllResolver() = default;
    virtual LocatedDll locate(const std::string& dllName) = 0;
};

struct WalkLimits {
    std::size_t depth = 8;     // links from the plugin to the deepest module followed
    std::size_t modules = 64;  // DLL names located in all
};

struct MissingDll {
    std::string name;
    std::vector<std::string> neededBy;  // from the plugin's own file name to the DLL that imports it
    bool delayLoaded = false;           // only a delay-load import (direct or somewhere on the way) needs it
    std::string note;
};

struct DependencyWalk {
    std::vector<MissingDll> missing;  // in the order found, each name once
    std::size_t located = 0;          // DLL names the resolver was asked about
    bool cut = false;                 // a bound stopped the walk before its end
};

// `pluginName` is the plugin's own file name: a dependency of that name is the
// plugin itself, already loaded.
DependencyWalk walkDependencies(const std::string& pluginName, const ImageFacts& plugin, DllResolver& resolver,
                                const WalkLimits& limits = WalkLimits());

}  // namespace plugreg
