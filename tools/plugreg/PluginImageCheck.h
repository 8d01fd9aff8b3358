#pragma once
// Whether a plugin's file will load in the host: it is read (its headers and
// import tables only, never loaded) and judged against the host's machine and
// the loader's search for its dependencies.

#include <string>
#include <vector>

#include "Finding.h"
#include "LoaderSearch.h"
#include "core/WideString.h"

namespace plugreg::tool {

struct ImageReport {
    std::wstring image;             // what the file is, such as "x86 DLL" or "not a Windows image"
    std::vector<Finding> findings;  // each about key `keyName` and the file
};

// `path` is the expanded path of an existing file.
ImageReport examinePluginImage(const WideString& keyName, const std::wstring& path, LoaderEnvironment& environment);

}  // namespace plugreg::tool
