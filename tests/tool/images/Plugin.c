/* A plugin DLL that needs nothing beyond the system: built for x86 and x64. */
#include <windows.h>

__declspec(dllexport) int pluginVersion(void) { return 1; }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
