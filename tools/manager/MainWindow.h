#pragma once
// The main window: the plugin list view, the buttons for each action beside
// it, and a status line; it follows the registry while it is open.

#include <windows.h>

#include <memory>
#include <optional>
#include <vector>
#include <string>

#include "PluginTable.h"
#include "RegistryWatcher.h"
#include "ToolActions.h"

namespace plugreg::manager {

class MainWindow {
public:
    // The window's class name, for those who look for it.
    static constexpr const wchar_t* kClassName = L"PluginManagerWindow";

    static bool registerClass(HINSTANCE instance);
    // Creates and shows the window with its list read; null on failure.
    HWND create(HINSTANCE instance, int show);

    // The keyboard shortcuts of the window (Alt+Up, Alt+Down, Delete, F5),
    // for the message loop: true when `message` was one and was handled.
    bool handleShortcut(const MSG& message);

    HWND handle() const { return window_; }

private:
    static LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onMessage(UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT onNotify(const NMHDR& header, LPARAM lParam);
    void onCommand(int id);

    void createControls();
    // Gives the keyboard focus back to the control that had it last.
    void restoreFocus();
    void applyDpi(UINT dpi);
    void layout();
    int scaled(int pixels) const;

    // Reads the list again and shows it at once, each plugin with the state
    // the last check gave it; the check of the plugin files follows on a thread.
    void refresh();
    // Shows `table`, the selection kept on its plugin.
    void showTable(PluginTable table);
    void selectRow(int row);
    int selectedRow() const;
    void updateButtons();
    void setStatus(const std::wstring& action);
    std::wstring cellText(std::size_t row, int column) const;

    void addPlugin();
    void removeSelected();
    void moveSelected(int delta);
    void repair();
    void exportPlugins();
    void importPlugins();
    void copyReport();
    // Tells the user what an action said: failures and warnings in a message
    // box, the last line of its text in the status line; `note` ends the
    // message box's text. True when it succeeded.
    bool report(const ActionResult& result, bool showLines);

    HWND window_ = nullptr;
    HWND list_ = nullptr;
    HWND status_ = nullptr;
    HWND focusBefore_ = nullptr;  // the control that had the focus when the window was last left
    HFONT font_ = nullptr;
    UINT dpi_ = 96;
    PluginTable table_;
    // The stored path of each row, read when the row is first shown.
    mutable std::vector<std::optional<std::wstring>> storedPaths_;
    std::wstring lastAction_;
    // A row to select after the next refresh, by its key name.
    std::wstring selectAfterRefresh_;
    std::unique_ptr<RegistryWatcher> watcher_;
    // The check of the plugin files reads every file and takes as long as
    // plugreg check: it runs on a thread of its own, one at a time, so that
    // the window answers meanwhile. Its table is shown only when no refresh
    // came after it began; otherwise it runs again on the newer list.
    struct CheckRun;
    static DWORD WINAPI checkInBackground(void* run);
    void startCheck();
    void onCheckDone(CheckRun* run);
    void waitForBackgroundCheck();
    HANDLE checkThread_ = nullptr;
    unsigned checkRuns_ = 0;    // counts the checks started
    unsigned generation_ = 0;   // counts the tables shown
    bool closing_ = false;      // the window is being destroyed
    bool refreshDue_ = false;   // a change came; the refresh timer runs
};

}  // namespace plugreg::manager
