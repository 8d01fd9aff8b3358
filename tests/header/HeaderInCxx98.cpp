/* The public header as a C++98/03 caller meets it: the C API and the checked
 * layout, without the C++11 owner. Comments in C style, as the header's own. */
#include <PluginRegistry.h>

#if PLUGIN_REGISTRY_VERSION_MAJOR < 1 || PLUGIN_REGISTRY_VERSION_MINOR < 0 || PLUGIN_REGISTRY_VERSION_PATCH < 0
#error "the version macros are usable in #if"
#endif

int listedAfterARoundTrip();

int listedAfterARoundTrip() {
    PluginListNode sentinel;
    PluginList list;
    int listed = -1;
    initPluginList(&list, &sentinel);
    if (registPlugin(-1, L"C:\\Plugins\\a.dll") && registPluginA(0, "C:\\Plugins\\b.dll") && getPlugins(&list)) {
        listed = static_cast<int>(list.count);
    }
    clearPluginList(&list);
    if (!unRegistPlugin(L"C:\\Plugins\\a.dll") || !unRegistPluginA("C:\\Plugins\\b.dll")) return -1;
    return listed == getPluginsCount() + 2 ? listed : -1;
}
