#pragma once
// PluginManager.exe driven as a person drives it, from another process: its
// window found, its buttons clicked and keys sent as messages, its list
// view's rows read back through the target's own memory, its dialogs found,
// read and answered.

#include <windows.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace testreg {

// One row of the list view, a cell per column: position, name, path as
// stored, expanded path, state. A row without a position is a greyed one.
using ShownRow = std::vector<std::wstring>;

class ManagerWindow {
public:
    // Starts PluginManager.exe from beside the test program and waits for its
    // window; started() says whether it came.
    ManagerWindow();
    // Closes the window (and ends the process if it does not go).
    ~ManagerWindow();
    ManagerWindow(const ManagerWindow&) = delete;
    ManagerWindow& operator=(const ManagerWindow&) = delete;

    bool started() const { return window_ != nullptr; }
    HWND window() const { return window_; }
    HWND control(int id) const { return GetDlgItem(window_, id); }
    DWORD processId() const { return process_.dwProcessId; }
    // The value the program's next kernel handle gets: leaked handles make it larger.
    std::uintptr_t nextHandleValue() const;
    // Whether the program runs as this one does: both native, or both under
    // WoW64 (the x86 build in a 64-bit prefix).
    bool sameArchitectureAsThis() const;
    // Whether the rows show the check's findings yet: the window draws the
    // listing first and checks the plugins after.
    bool checked() const;
    bool waitUntilChecked() const;
    // Whether the program still answers its messages.
    bool responsive() const;

    int rowCount() const;
    std::vector<ShownRow> rows() const;
    std::wstring cell(int row, int column) const;
    // The expanded paths of the rows that have a position: what `plugreg list` shows.
    std::vector<std::wstring> listedPaths() const;
    int selectedRow() const;
    void selectRow(int row);
    // The control that has the keyboard focus in the program.
    HWND focus() const;

    // `message` sent to the main window with lParam pointing to a copy of
    // `data` in the program's own memory, as the system passes such a message.
    LRESULT sendWithData(UINT message, WPARAM wParam, const void* data, std::size_t bytes) const;

    // A click on the button, posted: the program may open a dialog on it.
    void click(int id) const;
    // A key pressed in the control (the list view when none is given), as
    // the keyboard sends it: Alt makes it a system key with the Alt bit set.
    void pressKey(UINT virtualKey, bool alt = false, HWND target = nullptr) const;
    // Alt+letter, a mnemonic.
    void pressMnemonic(wchar_t letter) const;

    // A top-level dialog of the program (a message box, a file dialog, the
    // preview) whose title is `title`, within the timeout; null if none came.
    HWND waitForDialog(const std::wstring& title, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
    // Clicks the button, waits for its file dialog titled `title`, chooses
    // `path` in it and waits for the dialog to close. False when it did not come or go.
    bool chooseFileThrough(int button, const std::wstring& title, const std::wstring& path) const;
    // Whether any dialog of the program is open now.
    bool anyDialogOpen() const;
    // Waits until the program's dialogs have all closed.
    bool waitForNoDialog(std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

private:
    PROCESS_INFORMATION process_{};
    HWND window_ = nullptr;
    HWND list_ = nullptr;
};

// The text of a window or control (marshalled by the system across processes).
std::wstring windowText(HWND window);
// The text of a message box: its message, not its title.
std::wstring messageBoxText(HWND box);
// The lines of a list box.
std::vector<std::wstring> listBoxLines(HWND listBox);
// Types `text` into a file dialog's file name field and presses its OK button.
void chooseInFileDialog(HWND dialog, const std::wstring& path);
// A click on a dialog's button, as the button reports it to its dialog, posted
// once the dialog shows and the button is enabled.
void clickDialogButton(HWND dialog, int id);

// Polls `condition` until it holds or the timeout passes; its last answer.
bool eventually(const std::function<bool()>& condition,
                std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testreg
