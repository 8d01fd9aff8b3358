/* The sample plugin that SamplePlugin.nsi installs: a DLL with nothing in it
 * but an entry point. A real plugin exports what the application expects. */
#include <windows.h>

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    (void)instance;
    (void)reason;
    (void)reserved;
    return TRUE;
}
