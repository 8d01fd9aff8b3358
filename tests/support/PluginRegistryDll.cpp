/*
 * Loads the library under test once, from the test program's own directory, and resolves its
 * exports by name and again by ordinal into two tables of typed pointers. A missing file or export
 * throws, so whoever gets the instance finds no null pointer in either table.
 */
#include "PluginRegistryDll.h"

#include <stdexcept>

namespace testreg {

namespace {

template <typename Function>
void lookUp(HMODULE module, const char* nameOrOrdinal, Function& target) {
    FARPROC entry = GetProcAddress(module, nameOrOrdinal);
    if (entry == nullptr) throw std::runtime_error("export missing");
    // The step through void (*)() keeps compilers from warning about a cast between unlike
    // function types.
    target = reinterpret_cast<Function>(reinterpret_cast<void (*)()>(entry));
}

PluginRegistryExports lookUpAll(HMODULE module, bool byOrdinal) {
    auto key = [byOrdinal](const char* name, WORD ordinal) {
        // GetProcAddress reads a pointer whose high bits are zero as an ordinal in the low word.
        return byOrdinal ? reinterpret_cast<const char*>(static_cast<ULONG_PTR>(ordinal)) : name;
    };
    PluginRegistryExports exports;
    lookUp(module, key("getPlugins", 1), exports.getPlugins);
    lookUp(module, key("getPluginsCount", 2), exports.getPluginsCount);
    lookUp(module, key("registPlugin", 3), exports.registPlugin);
    lookUp(module, key("registPluginA", 4), exports.registPluginA);
    lookUp(module, key("unRegistPlugin", 5), exports.unRegistPlugin);
    lookUp(module, key("unRegistPluginA", 6), exports.unRegistPluginA);
    return exports;
}

}  // namespace

std::wstring programDirectory() {
    wchar_t path[MAX_PATH];
    const DWORD length = GetModuleFileNameW(nullptr, path, MAX_PATH);
    std::wstring directory(path, length);
    // C:\t\a.exe gives C:\t\; with no separator, npos + 1 wraps to 0 and the result is empty.
    return directory.substr(0, directory.find_last_of(L"\\/") + 1);
}

PluginRegistryDll::PluginRegistryDll() : path_(programDirectory() + L"PluginRegistry.dll") {
    module_ = LoadLibraryW(path_.c_str());
    if (module_ == nullptr) throw std::runtime_error("cannot load PluginRegistry.dll");
    byName_ = lookUpAll(module_, false);
    byOrdinal_ = lookUpAll(module_, true);
}

const PluginRegistryDll& PluginRegistryDll::instance() {
    static const PluginRegistryDll loaded;
    return loaded;
}

}  // namespace testreg
