#pragma once
// Where the Windows loader looks for the DLLs that a plugin imports, when the
// host loads the plugin by its full path with the plugin's folder first
// (LoadLibraryEx with LOAD_WITH_ALTERED_SEARCH_PATH): the plugin's own folder,
// the system folder, the 16-bit system folder, the Windows folder, then the
// folders of PATH. API sets (api-ms-win-*, ext-ms-*) and the KnownDLLs are the
// system's own and count as present. A copy built for another machine is passed
// over, as the loader passes over it.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/DependencyWalk.h"

namespace plugreg::tool {

// What does not change from one plugin to the next: the host's machine, the
// system's folders for it, PATH and the KnownDLLs.
class LoaderEnvironment {
public:
    explicit LoaderEnvironment(std::uint16_t hostMachine);

    std::uint16_t hostMachine() const { return hostMachine_; }
    // Whether files must be looked at with the 64-bit system folder in view.
    bool nativeView() const { return nativeView_; }
    const std::vector<std::wstring>& systemFolders() const { return systemFolders_; }
    const std::vector<std::wstring>& pathFolders() const { return pathFolders_; }
    const std::wstring& windowsFolder() const { return windowsFolder_; }
    bool suppliedBySystem(const std::string& dllName) const;

    // The loader's answer from `folder`: nothing when it holds no copy, or only
    // one for another machine (named in passedOver then).
    std::optional<LocatedDll> lookIn(const std::wstring& folder, const std::string& dllName,
                                     std::vector<std::string>& passedOver) const;
    // The answer of the search after the plugin's own folder, the same for
    // every plugin: made once per DLL name.
    LocatedDll locateBeyondPluginFolder(const std::string& dllName);

private:
    std::uint16_t hostMachine_;
    bool nativeView_ = false;
    std::vector<std::wstring> systemFolders_;  // system, 16-bit system, Windows, in the loader's order
    std::vector<std::wstring> pathFolders_;
    std::wstring windowsFolder_;
    std::set<std::string> knownDlls_;  // upper case
    std::map<std::string, LocatedDll> beyondPluginFolder_;  // by upper-case name
};

// The loader's search for one plugin's dependencies.
class LoaderSearch final : public DllResolver {
public:
    LoaderSearch(LoaderEnvironment& environment, std::wstring pluginFolder)
        : environment_(environment), pluginFolder_(std::move(pluginFolder)) {}
    LocatedDll locate(const std::string& dllName) override;

private:
    LoaderEnvironment& environment_;
    std::wstring pluginFolder_;
};

// The folder part of a path, without its final separator.
std::wstring folderOf(const std::wstring& path);

// Whether `path` lies in `folder` or below it (without regard to case).
bool isInside(const std::wstring& path, const std::wstring& folder);

}  // namespace plugreg::tool
