#include <windows.h>

#include "registry/OrderListLock.h"
#include "registry/OrderListSize.h"

// Unloaded by FreeLibrary (reserved is null): the lock's kept handles and the
// kept order-list memory go with the library. At process exit nothing is
// touched: other threads were stopped wherever they were, and the system
// closes every handle anyway.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID reserved) {
    if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
        plugreg::OrderListLock::closeKeptHandles();
        plugreg::freeKeptOrderListMemory();
    }
    return TRUE;
}
