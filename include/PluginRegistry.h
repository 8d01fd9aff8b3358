/*
 * PluginRegistry.h - the plugin list of the current user, kept in the registry
 * by PluginRegistry.dll, built for 32-bit (x86) and 64-bit (x64) Windows
 * hosts. Both builds read and write the same plugin list.
 *
 * Every function uses the cdecl calling convention on x86 (x64 has one
 * convention) and returns 1 for success and 0 for failure, except
 * getPluginsCount, which returns the count.
 */
#ifndef PLUGIN_REGISTRY_H
#define PLUGIN_REGISTRY_H

/*
 * The version of this header and of the PluginRegistry.dll it belongs to. The
 * build reads the project's version from these three lines, so the DLL's
 * version resource, plugreg --version and the package name all agree with them.
 */
#define PLUGIN_REGISTRY_VERSION_MAJOR 1
#define PLUGIN_REGISTRY_VERSION_MINOR 0
#define PLUGIN_REGISTRY_VERSION_PATCH 0

#include <stddef.h>
#include <stdint.h>
#include <windows.h>

#if !defined(_M_IX86) && !defined(__i386__) && !defined(_M_X64) && !defined(__x86_64__)
#error "PluginRegistry.dll is built for x86 and x64 Windows only: build the caller for one of them."
#endif

#if defined(PLUGIN_REGISTRY_BUILDING)
#define PLUGIN_REGISTRY_API /* exported by the .def file */
#else
#define PLUGIN_REGISTRY_API __declspec(dllimport)
#endif
#if defined(_WIN64)
#define PLUGIN_REGISTRY_CALL /* x64 has one calling convention */
#else
#define PLUGIN_REGISTRY_CALL __cdecl
#endif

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

/*
 * The layout above is the ABI shared with the DLL, one for each pointer size:
 * on x86 a node is 16 bytes (next 0, prev 4, units 8, length 12) and the list
 * 8 (count at 4); on x64 a node is 32 bytes (0, 8, 16, 24) and the list 16
 * (count at 8). A build whose compiler lays it out otherwise stops here. C
 * before C11 and C++ before C++11 have no static assertion: there an array
 * type of negative size, named after the check, stops the build instead.
 */
#if defined(__cplusplus) && (__cplusplus >= 201103L || (defined(_MSVC_LANG) && _MSVC_LANG >= 201103L))
#define PLUGIN_REGISTRY_CXX11 1
#endif
#if defined(PLUGIN_REGISTRY_CXX11)
#define PLUGIN_REGISTRY_STATIC_ASSERT(condition, name) static_assert(condition, #name)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define PLUGIN_REGISTRY_STATIC_ASSERT(condition, name) _Static_assert(condition, #name)
#else
#define PLUGIN_REGISTRY_STATIC_ASSERT(condition, name) \
    typedef char PluginRegistryLayoutCheck_##name[(condition) ? 1 : -1]
#endif
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(wchar_t) == 2, wchar_t_is_a_UTF16_code_unit);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginList, sentinel) == 0, PluginList_sentinel_at_0);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, next) == 0, PluginListNode_next_at_0);
/* 4 bytes on both: on x64 a wider field would fill the padding unseen. */
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(((PluginList *)0)->count) == 4, PluginList_count_is_4_bytes);
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(((PluginListNode *)0)->length) == 4, PluginListNode_length_is_4_bytes);
#if defined(_WIN64)
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginList, count) == 8, PluginList_count_at_8);
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(PluginList) == 16, PluginList_size_16);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, prev) == 8, PluginListNode_prev_at_8);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, units) == 16, PluginListNode_units_at_16);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, length) == 24, PluginListNode_length_at_24);
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(PluginListNode) == 32, PluginListNode_size_32);
#else
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginList, count) == 4, PluginList_count_at_4);
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(PluginList) == 8, PluginList_size_8);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, prev) == 4, PluginListNode_prev_at_4);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, units) == 8, PluginListNode_units_at_8);
PLUGIN_REGISTRY_STATIC_ASSERT(offsetof(PluginListNode, length) == 12, PluginListNode_length_at_12);
PLUGIN_REGISTRY_STATIC_ASSERT(sizeof(PluginListNode) == 16, PluginListNode_size_16);
#endif
#undef PLUGIN_REGISTRY_STATIC_ASSERT

/*
 * Fills `plugins` with the registered plugin paths, environment variables
 * expanded, in the stored order. The list's old elements are freed first.
 * 1 when the plugin list could be opened, else 0 (the list is then empty).
 * A null list gives 0 and is not touched.
 *
 * Every function below sets the thread's last error (GetLastError) when it
 * fails, and leaves it as it was when it succeeds. getPlugins fails with
 * ERROR_INVALID_PARAMETER for a null list or one without its sentinel,
 * ERROR_FILE_NOT_FOUND when no plugin list exists, ERROR_ACCESS_DENIED when it
 * refuses reading, ERROR_NOT_ENOUGH_MEMORY, or the registry's own status.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL getPlugins(PluginList *plugins);

/*
 * The number of subkeys of the plugin list (plugin keys and any other);
 * 0 when there are none, or on failure: set the last error to 0 first to
 * tell them apart. Fails with ERROR_FILE_NOT_FOUND when no plugin list
 * exists, ERROR_ACCESS_DENIED when it refuses reading, or the registry's own
 * status.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL getPluginsCount(void);

/*
 * Records the plugin at `path` (its key is named after the path's file-name
 * part) at position `index` of the order, counted from 0; a negative index, or
 * one past the end, puts it last. 1 only when, at its end, the plugin key
 * holds `path` and the order list names it; on 0, what the call changed is
 * put back. Fails with ERROR_INVALID_PARAMETER for a null path,
 * ERROR_INVALID_NAME for a path that gives no plugin key name (a folder, a
 * name too long or one no file can have) or that holds a control character,
 * ERROR_FILENAME_EXCED_RANGE for a path over 32,767 code units,
 * ERROR_STOPPED_ON_SYMLINK (681) when the plugin key is a registry link,
 * ERROR_TIMEOUT when the user's lock could not be had within 30 s (nothing is
 * changed then; ERROR_ACCESS_DENIED when neither of its names can be used),
 * ERROR_ACCESS_DENIED when the plugin list or the key refuses the change,
 * ERROR_NOT_ENOUGH_MEMORY, or the registry's own status.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL registPlugin(int index, const wchar_t *path);

/*
 * registPlugin for a path in the calling thread's ANSI code page, converted
 * exactly or not at all: a byte the code page has no character for gives 0
 * with ERROR_NO_UNICODE_TRANSLATION and no registry access.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL registPluginA(int index, const char *path);

/*
 * Removes the plugin whose path has the same file-name part (its key first,
 * then its places in the order). 1 only when, at its end, no key of that name
 * exists and no entry of the order list names it; a plugin never registered
 * gives 1. A registry link of that name is removed itself, never its target.
 * Fails with ERROR_INVALID_PARAMETER for a null path, ERROR_INVALID_NAME for a
 * path that gives no plugin key name, ERROR_FILE_NOT_FOUND when no plugin
 * list exists, ERROR_TIMEOUT when the user's lock could not be had (as for
 * registPlugin), ERROR_ACCESS_DENIED when the list refuses writing or the key
 * cannot be deleted (it has subkeys of its own; its entries then stay),
 * ERROR_NOT_ENOUGH_MEMORY, or the registry's own status.
 */
PLUGIN_REGISTRY_API int PLUGIN_REGISTRY_CALL unRegistPlugin(const wchar_t *path);

/*
 * unRegistPlugin for a path in the calling thread's ANSI code page, converted
 * as registPluginA converts it (ERROR_NO_UNICODE_TRANSLATION otherwise).
 */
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
#endif

/* The C++ owner needs C++11 (deleted members, noexcept, range for). */
#if defined(PLUGIN_REGISTRY_CXX11)
#include <cstddef>
#include <iterator>

namespace PluginRegistry {

/*
 * A PluginList with its own sentinel that frees its elements when it ends.
 * Its elements can be walked in order: for (const PluginListNode &node : owned).
 */
class OwnedPluginList {
public:
    /* A forward iterator over the elements: it follows `next` to the sentinel. */
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = PluginListNode;
        using difference_type = std::ptrdiff_t;
        using pointer = const PluginListNode *;
        using reference = const PluginListNode &;

        const_iterator() noexcept = default;

        reference operator*() const noexcept { return *node_; }
        pointer operator->() const noexcept { return node_; }
        const_iterator &operator++() noexcept {
            node_ = node_->next;
            return *this;
        }
        const_iterator operator++(int) noexcept {
            const_iterator before = *this;
            node_ = node_->next;
            return before;
        }
        friend bool operator==(const_iterator a, const_iterator b) noexcept { return a.node_ == b.node_; }
        friend bool operator!=(const_iterator a, const_iterator b) noexcept { return a.node_ != b.node_; }

    private:
        friend class OwnedPluginList;
        explicit const_iterator(const PluginListNode *node) noexcept : node_(node) {}

        const PluginListNode *node_ = nullptr;
    };
    using iterator = const_iterator;

    OwnedPluginList() noexcept { initPluginList(&list_, &sentinel_); }
    ~OwnedPluginList() { clearPluginList(&list_); }
    OwnedPluginList(const OwnedPluginList &) = delete;
    OwnedPluginList &operator=(const OwnedPluginList &) = delete;

    PluginList *get() noexcept { return &list_; }
    const PluginList *get() const noexcept { return &list_; }
    uint32_t size() const noexcept { return list_.count; }
    const_iterator begin() const noexcept { return const_iterator(sentinel_.next); }
    const_iterator end() const noexcept { return const_iterator(&sentinel_); }

private:
    PluginListNode sentinel_;
    PluginList list_;
};

} /* namespace PluginRegistry */
#endif /* PLUGIN_REGISTRY_CXX11 */
#undef PLUGIN_REGISTRY_CXX11

#endif /* PLUGIN_REGISTRY_H */
