/* The floor of the load benchmark: a plain C DLL that imports from the same
 * system DLLs as PluginRegistry.dll and whose getPluginsCount makes the same
 * registry calls (open the root key, count its subkeys, close it). */
#include <windows.h>
#include <wchar.h>

/* One import from each of the library's other system DLLs (msvcrt, kernel32),
 * so that loading this DLL resolves the same set of DLLs. */
void *const minimalDllImports[] = {(void *)wcslen, (void *)ExpandEnvironmentStringsW};

int __cdecl getPluginsCount(void) {
    const REGSAM rootReadAccess = KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY;
    HKEY root;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Quillmarsh\\QuillDeskCare\\FunctionalPlugins\\", 0,
                      rootReadAccess, &root) != ERROR_SUCCESS)
        return 0;
    DWORD count = 0;
    const LONG status = RegQueryInfoKeyW(root, NULL, NULL, NULL, &count, NULL, NULL, NULL, NULL, NULL, NULL, NULL);
    RegCloseKey(root);
    return status == ERROR_SUCCESS ? (int)count : 0;
}
