/* A plugin that imports from a DLL that exists nowhere. */
#include <windows.h>

__declspec(dllimport) int absentFunction(void);

__declspec(dllexport) int callAbsent(void) { return absentFunction(); }

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
    (void)module;
    (void)reason;
    (void)reserved;
    return TRUE;
}
