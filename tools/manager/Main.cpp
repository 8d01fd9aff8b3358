// PluginManager: the current user's plugin list in a window, for those who
// use no command line: reorder, remove, add, repair, export and import, with
// the same commands as plugreg.

#include <windows.h>

#include <commctrl.h>

#include "MainWindow.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, wchar_t*, int show) {
    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_LISTVIEW_CLASSES | ICC_STANDARD_CLASSES};
    InitCommonControlsEx(&controls);
    if (!plugreg::manager::MainWindow::registerClass(instance)) return 1;
    // In static storage, which in the x64 build lies above 4 GB (the image's
    // own), as stacks and heaps may on Windows: a pointer to it cut to 32 bits
    // on its way through the window's user data or a thread's parameter fails
    // at once, under Wine too.
    static plugreg::manager::MainWindow window;
    if (!window.create(instance, show)) return 1;

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (window.handleShortcut(message)) continue;
        // Tab, Shift+Tab, the mnemonics and the arrow keys between the controls.
        if (IsDialogMessageW(window.handle(), &message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return static_cast<int>(message.wParam);
}
