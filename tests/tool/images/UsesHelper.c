/* A plugin that imports the helper DLL beside it. */
#include <windows.h>

__declspec(dllimport) int helperFunction(void);

__declspec(dllexport) int callHelper(void) { return helperFunction(); }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
