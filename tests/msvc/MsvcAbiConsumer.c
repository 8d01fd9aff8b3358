/* A host built for the MSVC ABI (clang-cl, lld-link) that links with
 * PluginRegistry.lib alone and calls all six exports through its import table.
 * The MinGW headers do not compile in MSVC mode, so it declares what it uses;
 * it has no C runtime either: kernel32 and advapi32 only.
 *
 * Its HKEY_CURRENT_USER is redirected to a scratch key for the whole run, so
 * the prefix's own plugin list is never touched. Exit status: the number of
 * failed steps (0 when all passed), 100 when the scratch key failed. */

typedef unsigned short Unit; /* wchar_t of the Windows ABI; L"" literals */
typedef void *Handle;
typedef long Status;
#if defined(_WIN64)
typedef long long PointerSizedInteger;
#define WINAPI
#define PLUGIN_REGISTRY_CALL
#else
typedef long PointerSizedInteger;
#define WINAPI __stdcall
#define PLUGIN_REGISTRY_CALL __cdecl
#endif
/* A predefined key is a sign-extended 32-bit value, also with 8-byte pointers. */
#define HKEY_CURRENT_USER ((Handle)(PointerSizedInteger)(long)0x80000001)
#define KEY_ALL_ACCESS 0xF003F
#define KEY_WOW64_64KEY 0x0100
#define STD_OUTPUT_HANDLE ((unsigned long)-11)

__declspec(dllimport) void WINAPI ExitProcess(unsigned int code);
__declspec(dllimport) Handle WINAPI GetStdHandle(unsigned long which);
__declspec(dllimport) int WINAPI WriteFile(Handle file, const void *data, unsigned long size, unsigned long *written,
                                           void *overlapped);
__declspec(dllimport) Handle WINAPI GetProcessHeap(void);
__declspec(dllimport) int WINAPI HeapFree(Handle heap, unsigned long flags, void *memory);
__declspec(dllimport) unsigned long WINAPI GetCurrentProcessId(void);
__declspec(dllimport) Status WINAPI RegCreateKeyExW(Handle key, const Unit *subKey, unsigned long reserved, Unit *cls,
                                                    unsigned long options, unsigned long access, void *security,
                                                    Handle *result, unsigned long *disposition);
__declspec(dllimport) Status WINAPI RegOverridePredefKey(Handle key, Handle newKey);
__declspec(dllimport) Status WINAPI RegCloseKey(Handle key);
__declspec(dllimport) Status WINAPI RegDeleteTreeW(Handle key, const Unit *subKey);

/* The library's ABI, as PluginRegistry.h declares it: cdecl on x86, and the
 * node laid out with the pointer size (16 bytes on x86, 32 on x64). */
typedef struct PluginListNode {
    struct PluginListNode *next;
    struct PluginListNode *prev;
    Unit *units;
    unsigned int length;
} PluginListNode;
typedef struct PluginList {
    PluginListNode *sentinel;
    unsigned int count;
} PluginList;
typedef char PluginListNodeIsFourPointers[sizeof(PluginListNode) == 4 * sizeof(void *) ? 1 : -1];
typedef char PluginListIsTwoPointers[sizeof(PluginList) == 2 * sizeof(void *) ? 1 : -1];

__declspec(dllimport) int PLUGIN_REGISTRY_CALL getPlugins(PluginList *plugins);
__declspec(dllimport) int PLUGIN_REGISTRY_CALL getPluginsCount(void);
__declspec(dllimport) int PLUGIN_REGISTRY_CALL registPlugin(int index, const Unit *path);
__declspec(dllimport) int PLUGIN_REGISTRY_CALL registPluginA(int index, const char *path);
__declspec(dllimport) int PLUGIN_REGISTRY_CALL unRegistPlugin(const Unit *path);
__declspec(dllimport) int PLUGIN_REGISTRY_CALL unRegistPluginA(const char *path);

static unsigned int failures;

static void say(const char *text) {
    unsigned long length = 0, written = 0;
    while (text[length]) ++length;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, length, &written, 0);
}

static void expect(int condition, const char *what) {
    say(condition ? "ok   " : "FAIL ");
    say(what);
    say("\r\n");
    if (!condition) ++failures;
}

static int sameText(const Unit *a, const Unit *b, unsigned int length) {
    for (unsigned int i = 0; i < length; ++i)
        if (a[i] != b[i] || a[i] == 0) return 0;
    return b[length] == 0 && a[length] == 0;
}

static unsigned int lengthOf(const Unit *text) {
    unsigned int length = 0;
    while (text[length]) ++length;
    return length;
}

/* getPlugins into a fresh list: true when it holds exactly `expected`, in order. */
static int listIs(const Unit *const *expected, unsigned int count) {
    PluginListNode sentinel;
    PluginList list;
    sentinel.next = sentinel.prev = &sentinel;
    sentinel.units = 0;
    sentinel.length = 0;
    list.sentinel = &sentinel;
    list.count = 0;
    int same = getPlugins(&list) == 1 && list.count == count;
    unsigned int index = 0;
    PluginListNode *node = sentinel.next;
    while (node != &sentinel) {
        PluginListNode *next = node->next;
        same = same && index < count && node->length == lengthOf(expected[index]) &&
               sameText(node->units, expected[index], node->length);
        /* Nodes and units come from the process heap, whatever the caller's runtime. */
        HeapFree(GetProcessHeap(), 0, node->units);
        HeapFree(GetProcessHeap(), 0, node);
        node = next;
        ++index;
    }
    return same && index == count;
}

static Unit scratchPath[64];

/* "<pid>-msvc" below the tests' scratch parent: a name that starts with a live
 * process's id is not taken for one left by a crashed run. */
static void makeScratchPath(void) {
    const char *prefix = "Software\\PluginRegistryTests\\";
    const char *suffix = "-msvc";
    unsigned int at = 0;
    while (*prefix) scratchPath[at++] = (Unit)*prefix++;
    char digits[12];
    int count = 0;
    unsigned long pid = GetCurrentProcessId();
    do {
        digits[count++] = (char)('0' + pid % 10);
        pid /= 10;
    } while (pid);
    while (count) scratchPath[at++] = (Unit)digits[--count];
    while (*suffix) scratchPath[at++] = (Unit)*suffix++;
    scratchPath[at] = 0;
}

void mainCRTStartup(void) {
    makeScratchPath();
    Handle scratch = 0;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, scratchPath, 0, 0, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, 0, &scratch, 0) != 0 ||
        RegOverridePredefKey(HKEY_CURRENT_USER, scratch) != 0) {
        say("cannot redirect HKEY_CURRENT_USER to a scratch key\r\n");
        ExitProcess(100);
    }

    const Unit *alpha = L"C:\\MsvcHost\\Alpha.dll";
    const Unit *beta = L"C:\\MsvcHost\\Beta.dll";
    const Unit *betaThenAlpha[] = {beta, alpha};
    const Unit *alphaOnly[] = {alpha};

    expect(getPluginsCount() == 0, "getPluginsCount: 0 in an empty scratch key");
    expect(registPlugin(-1, alpha) == 1, "registPlugin(-1, Alpha)");
    expect(registPluginA(0, "C:\\MsvcHost\\Beta.dll") == 1, "registPluginA(0, Beta)");
    expect(getPluginsCount() == 2, "getPluginsCount: 2");
    expect(listIs(betaThenAlpha, 2), "getPlugins: Beta, Alpha");
    expect(unRegistPluginA("D:\\Elsewhere\\Beta.dll") == 1, "unRegistPluginA(Beta)");
    expect(listIs(alphaOnly, 1), "getPlugins: Alpha");
    expect(unRegistPlugin(alpha) == 1, "unRegistPlugin(Alpha)");
    expect(getPluginsCount() == 0, "getPluginsCount: 0 again");
    expect(getPlugins(0) == 0, "getPlugins(NULL) gives 0");

    RegOverridePredefKey(HKEY_CURRENT_USER, 0);
    RegCloseKey(scratch);
    RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath);
    /* Under Wine a crashed process can exit 0: the script waits for this line. */
    if (failures == 0) say("MsvcAbiConsumer: every call as expected\r\n");
    ExitProcess(failures);
}
