/*
 * PluginRegistry.h - the plugin list of the current user, kept in the registry
 * by PluginRegistry.dll (32-bit Windows).
 *
 * Every function uses the cdecl calling convention and returns 1 for success
 * and 0 for failure, except getPluginsCount, which returns the count.
 */
#ifndef PLUGIN_REGISTRY_H
#define PLUGIN_REGISTRY_H

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#if defined(_WIN64)
#error "PluginRegistry.dll is a 32-bit library: build the caller for 32-bit x86."
#endif

#if defined(PLUGIN_REGISTRY_BUILDING)
#define PLUGIN_REGISTRY_API /* exported by the .def file */
#else
#define PLUGIN_REGISTRY_API __declspec(dllimport)
#endif
#define PLUGIN_REGISTRY_CALL __cdecl

#ifdef __cplusplus
extern "C" {
#endif

/*
 * The list that getPlugins fills: doubly linked, around a sentinel node that
 * the caller owns. The sentinel's next node is the first element, its prev the
 * last; in an empty list it points to itself both ways and count is 0.
 *
 * An element's units are `length` UTF-16 code units followed by one NUL that
 * `length` does not count. Element nodes and their units come from the
 * process's default heap: HeapAlloc(GetProcessHeap(), 0, ...); free each with
 * HeapFree(GetProcessHeap(), 0, ...), the node and its units separately, or
 * with clearPluginList below. The sentinel's units and length are unused.
 */
typedef struct PluginListNode {
    struct PluginListNode *next;
    struct PluginListNode *prev;
    wchar_t *units;
    uint32_t length;
} PluginListNode;

typedef struct PluginList {
    PluginListNode *sentinel;
    uint32_t count;
} PluginList;

#ifdef __cplusplus
#define PLUGIN_REGISTRY_STATIC_ASSERT(condition, message) static_assert(condition, message)
#else
#define PLUGIN_REGISTRY_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(wchar_t) == 2, "wchar_t must be a UTF-16 code unit");
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginList, sentinel) == 0, "PluginList layout");
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginList, count) == 4, "PluginList layout");
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(PluginList) == 8, "PluginList layout");
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, next) == 0, "PluginListNode layout");
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, prev) == 4, "PluginListNode layout");
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, units) == 8, "PluginListNode layout");
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, length) == 12, "PluginListNode layout");
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(PluginListNode) == 16, "PluginListNode layout");

/*
 * Fills `plugins` with the registered plugin paths, environment variables
 * expanded, in the stored order. The list's old elements are freed first.
 * 1 when the plugin list could be opened, else 0 (the list is then empty).
 * A null list gives 0 and is not touched.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL getPlugins(PluginList *plugins);

/* The number of plugin keys; 0 when there are none or the list cannot be read. */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL getPluginsCount(void);

/*
 * Records the plugin at `path` (its key is named after the path's file-name
 * part) at position `index` of the order, counted from 0; a negative index, or
 * one past the end, puts it last. 1 when its key could be created or opened.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL registPlugin(int index, const wchar_t *path);

/* registPlugin for a path in the calling thread's ANSI code page. */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL registPluginA(int index, const char *path);

/*
 * Removes the plugin whose path has the same file-name part, and its place in
 * the order. 1 when the plugin list could be opened for writing.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL unRegistPlugin(const wchar_t *path);

/* unRegistPlugin for a path in the calling thread's ANSI code page. */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL unRegistPluginA(const char *path);

/* Makes `list` an empty list around the caller's `sentinel`. */
static __inline void initPluginList(PluginList *list, PluginListNode *sentinel) {
    sentinel->next = sentinel;
    sentinel->prev = sentinel;
    sentinel->units = NULL;
    sentinel->length = 0;
    list->sentinel = sentinel;
    list->count = 0;
}

/* Frees every element of `list` and leaves it empty; the sentinel stays. */
static __inline void clearPluginList(PluginList *list) {
    HANDLE heap = GetProcessHeap();
    PluginListNode *sentinel = list->sentinel;
    PluginListNode *node = sentinel->next;
    while (node != sentinel) {
        PluginListNode *next = node->next;
        if (node->units != NULL) HeapFree(heap, 0, node->units);
        HeapFree(heap, 0, node);
        node = next;
    }
    sentinel->next = sentinel;
    sentinel->prev = sentinel;
    list->count = 0;
}

#ifdef __cplusplus
} /* extern "C" */

namespace PluginRegistry {

/* A PluginList with its own sentinel that frees its elements when it ends. */
class OwnedPluginList {
public:
    OwnedPluginList() noexcept { initPluginList(&list_, &sentinel_); }
    ~OwnedPluginList() { clearPluginList(&list_); }
    OwnedPluginList(const OwnedPluginList &) = delete;
    OwnedPluginList &operator=(const OwnedPluginList &) = delete;

    PluginList *get() noexcept { return &list_; }
    const PluginList *get() const noexcept { return &list_; }
    uint32_t size() const noexcept { return list_.count; }
    const PluginListNode *begin() const noexcept { return sentinel_.next; }
    const PluginListNode *end() const noexcept { return &sentinel_; }

private:
    PluginListNode sentinel_;
    PluginList list_;
};

}  // namespace PluginRegistry
#endif

#endif /* PLUGIN_REGISTRY_H */
