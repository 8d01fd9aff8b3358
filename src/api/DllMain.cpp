#include <windows.h>

// The library keeps no state per process or thread: nothing to do at any event.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
