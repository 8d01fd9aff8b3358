/* A vendor's helper DLL, put beside the plugin, that itself imports a DLL that
   exists nowhere. */
#include <windows.h>

__declspec(dllimport) int absentFunction(void);

__declspec(dllexport) int helperFunction(void) { return absentFunction(); }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
