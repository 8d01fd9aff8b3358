#pragma once
// The built PluginRegistry.dll, loaded with LoadLibrary from beside the test
// program, its six exports looked up by name and by ordinal.

#include <windows.h>

#include <string>

#include "PluginRegistry.h"

namespace testreg {

struct PluginRegistryExports {
    int(PLUGIN_REGISTRY_CALL* getPlugins)(PluginList*) = nullptr;
    int(PLUGIN_REGISTRY_CALL* getPluginsCount)() = nullptr;
    int(PLUGIN_REGISTRY_CALL* registPlugin)(int, const wchar_t*) = nullptr;
    int(PLUGIN_REGISTRY_CALL* registPluginA)(int, const char*) = nullptr;
    int(PLUGIN_REGISTRY_CALL* unRegistPlugin)(const wchar_t*) = nullptr;
    int(PLUGIN_REGISTRY_CALL* unRegistPluginA)(const char*) = nullptr;
};

class PluginRegistryDll {
public:
    static const PluginRegistryDll& instance();

    HMODULE module() const { return module_; }
    const std::wstring& path() const { return path_; }
    const PluginRegistryExports& byName() const { return byName_; }
    const PluginRegistryExports& byOrdinal() const { return byOrdinal_; }

private:
    PluginRegistryDll();

    std::wstring path_;
    HMODULE module_ = nullptr;
    PluginRegistryExports byName_;
    PluginRegistryExports byOrdinal_;
};

// The exports by name, for the tests' calls.
inline const PluginRegistryExports& dll() { return PluginRegistryDll::instance().byName(); }

// The directory of the running test program, with a trailing backslash.
std::wstring programDirectory();

}  // namespace testreg
