/* Registers two plugins, lists them, moves one, and unregisters both, through
 * PluginRegistry.dll, and reads the reason of a refused call. Exits 0 when
 * every step gave what it should. */
#include <stdio.h>
#include <wchar.h>

#include <PluginRegistry.h>

static int failures = 0;

static void expect(int condition, const char *what) {
    if (!condition) {
        fprintf(stderr, "consumer: %s\n", what);
        ++failures;
    }
}

/* Prints the list and says whether it holds exactly `expected`, in order. */
static int listIs(const wchar_t *const *expected, uint32_t count) {
    PluginListNode sentinel;
    PluginList list;
    initPluginList(&list, &sentinel);
    int same = getPlugins(&list) == 1 && list.count == count;
    uint32_t index = 0;
    for (PluginListNode *node = sentinel.next; node != &sentinel; node = node->next, ++index) {
        printf("  %u. %ls\n", (unsigned)index, node->units);
        same = same && index < count && wcscmp(node->units, expected[index]) == 0 &&
               node->length == wcslen(expected[index]);
    }
    clearPluginList(&list);
    expect(list.count == 0 && sentinel.next == &sentinel, "clearPluginList leaves an empty list");
    return same;
}

int wmain(void) {
    const wchar_t *alpha = L"C:\\ConsumerExample\\Alpha.dll";
    const wchar_t *beta = L"C:\\ConsumerExample\\Beta.dll";
    const wchar_t *betaFirst[] = {beta, alpha};
    const wchar_t *alphaFirst[] = {alpha, beta};

    /* A count of 0 is "no plugins" while the last error stays 0, "no list yet"
     * with ERROR_FILE_NOT_FOUND, and "cannot be read" with any other reason. */
    SetLastError(ERROR_SUCCESS);
    int before = getPluginsCount();
    DWORD reason = GetLastError();
    expect(before > 0 || reason == ERROR_SUCCESS || reason == ERROR_FILE_NOT_FOUND, "the plugin list can be read");

    /* A refused call gives 0 and leaves its reason: a folder names no plugin. */
    expect(registPlugin(0, L"C:\\ConsumerExample\\") == 0 && GetLastError() == ERROR_INVALID_NAME,
           "a folder refused with ERROR_INVALID_NAME");

    expect(registPlugin(-1, alpha) == 1, "registPlugin(alpha)");
    expect(registPluginA(0, "C:\\ConsumerExample\\Beta.dll") == 1, "registPluginA(beta) at the front");
    expect(getPluginsCount() == before + 2, "two more plugin keys");
    printf("after registering:\n");
    expect(listIs(betaFirst, 2), "beta listed before alpha");

    expect(registPlugin(0, alpha) == 1, "alpha moved to the front");
    printf("after moving alpha to the front:\n");
    expect(listIs(alphaFirst, 2), "alpha listed before beta");

    expect(unRegistPlugin(alpha) == 1, "unRegistPlugin(alpha)");
    expect(unRegistPluginA("D:\\Elsewhere\\Beta.dll") == 1, "unRegistPluginA(beta) by file name");
    expect(getPluginsCount() == before, "both plugin keys gone");
    printf("after unregistering both:\n");
    expect(listIs(NULL, 0), "an empty list");

    printf(failures ? "consumer (%u-bit): %d step(s) failed\n" : "consumer (%u-bit): every step as expected\n",
           (unsigned)(8 * sizeof(void *)), failures);
    return failures ? 1 : 0;
}
