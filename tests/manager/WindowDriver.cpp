/*
 * Drives another process's GUI from test code by finding its windows, posting input to them and
 * reading their contents back with window messages. A ManagerWindow starts the program and keeps
 * its process, main window and list view handles, on which its other methods depend. Lookups go
 * through findTopLevel, and waits through eventually, which polls a condition until it holds or
 * time runs out. Data the system does not marshal between processes is placed in the target's
 * memory by RemoteBuffer. Input that may open a dialog is posted, so the caller stays free to look
 * for that dialog afterwards.
 */
#include "WindowDriver.h"

#include <commctrl.h>

#include <thread>

#include "support/PluginRegistryDll.h"
#include "support/ProcessStart.h"

namespace testreg {

namespace {

constexpr int kListId = 101;  // the list view of the main window
constexpr int kStatusId = 111;
constexpr int kMessageBoxTextId = 0xFFFF;
// Upper limit in milliseconds for responsive() to wait on the program's message loop.
constexpr DWORD kAnswerMs = 10000;

struct Search {
    DWORD processId;
    const wchar_t* className;
    const wchar_t* title;  // null: any
    HWND found;
};

BOOL CALLBACK matchWindow(HWND window, LPARAM context) {
    auto& search = *reinterpret_cast<Search*>(context);
    DWORD owner = 0;
    GetWindowThreadProcessId(window, &owner);
    // Process and visibility are tested first, so the text-reading messages below go only to
    // visible windows of the wanted process, and an unrelated hung program cannot stall the
    // search.
    if (owner != search.processId || !IsWindowVisible(window)) return TRUE;
    wchar_t className[256] = {};
    GetClassNameW(window, className, 256);
    if (std::wstring(className) != search.className) return TRUE;
    if (search.title && windowText(window) != search.title) return TRUE;
    search.found = window;
    // FALSE ends the enumeration, so the first match wins; TRUE above means "keep looking".
    return FALSE;
}

HWND findTopLevel(DWORD processId, const wchar_t* className, const wchar_t* title) {
    Search search{processId, className, title, nullptr};
    EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Memory in the program's own address space, where its list view can write.
class RemoteBuffer {
public:
    // Borrows the process handle, which must stay open for as long as the buffer lives. address()
    // is null if the allocation failed.
    RemoteBuffer(HANDLE process, SIZE_T bytes) : process_(process) {
        address_ = VirtualAllocEx(process, nullptr, bytes, MEM_COMMIT | MEM_RESERVE, PAGE_READWRITE);
    }
    ~RemoteBuffer() {
        // MEM_RELEASE requires a size of 0 and frees the whole reservation.
        if (address_) VirtualFreeEx(process_, address_, 0, MEM_RELEASE);
    }
    // A copy would free the same remote address twice.
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;
    void* address() const { return address_; }

private:
    HANDLE process_;
    void* address_ = nullptr;
};

// Capacity of a cell's text in UTF-16 units, terminator included: 65536 units take 131072 bytes
// behind the LVITEMW.
constexpr int kCellUnits = 65536;

}  // namespace

// Uses WM_GETTEXT because GetWindowTextW does not fetch the text of a control in another process.
// The buffer has one unit more than the reported length for the terminator, and the result is cut
// to what was copied: "Hello" reports 5, gets a buffer of 6 and is resized to 5.
std::wstring windowText(HWND window) {
    const LRESULT length = SendMessageW(window, WM_GETTEXTLENGTH, 0, 0);
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    const LRESULT copied = SendMessageW(window, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data()));
    text.resize(static_cast<std::size_t>(copied));
    return text;
}

std::wstring messageBoxText(HWND box) { return windowText(GetDlgItem(box, kMessageBoxTextId)); }

std::vector<std::wstring> listBoxLines(HWND listBox) {
    std::vector<std::wstring> lines;
    const LRESULT count = SendMessageW(listBox, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        // LB_GETTEXT takes no buffer size, so each line's length has to be asked for first, with
        // one unit added for the terminator.
        const LRESULT length = SendMessageW(listBox, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        std::wstring line(static_cast<std::size_t>(length) + 1, L'\0');
        const LRESULT copied = SendMessageW(listBox, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(line.data()));
        line.resize(copied > 0 ? static_cast<std::size_t>(copied) : 0);
        lines.push_back(line);
    }
    return lines;
}

void chooseInFileDialog(HWND dialog, const std::wstring& path) {
    // The file name field: a combo box in the Explorer-style dialog (cmb13), an edit in the older one (edt1).
    HWND field = GetDlgItem(dialog, 0x47C);
    if (!field) field = GetDlgItem(dialog, 0x480);
    // Sent, not posted, so the path is in the field before the button command is queued. The
    // system marshals WM_SETTEXT, so a pointer into this process works here, unlike with the list
    // view messages.
    SendMessageW(field, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(path.c_str()));
    clickDialogButton(dialog, IDOK);
}

void clickDialogButton(HWND dialog, int id) {
    // What the button tells its dialog when clicked: more dependable from
    // another process than a BM_CLICK, which a message box now and then lost.
    const HWND button = GetDlgItem(dialog, id);
    eventually([&] { return IsWindowVisible(dialog) && button && IsWindowEnabled(button); }, std::chrono::seconds(5));
    PostMessageW(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(button));
}

// Evaluates the condition at least once, even with a zero timeout. The timeout limits only the
// polling: a condition that itself blocks can overrun it.
bool eventually(const std::function<bool()>& condition, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        if (condition()) return true;
        // One last check, for a condition that came true during the final sleep.
        if (std::chrono::steady_clock::now() > end) return condition();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

ManagerWindow::ManagerWindow() {
    const std::wstring program = programDirectory() + L"PluginManager.exe";
    std::wstring commandLine = L"\"" + program + L"\"";
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    if (!startProgram(program, commandLine, FALSE, 0, startup, process_)) {
        // A null hProcess tells the destructor that there is nothing to close or wait for; window_
        // stays null, so started() is false.
        process_ = PROCESS_INFORMATION{};
        return;
    }
    // Generous: with three suites at once under load, the window once did not
    // come within 30 s while the tests around it ran two to four times slower
    // than alone. A window that never comes still fails, after a minute; a
    // program that ended (crashed, say) at once.
    WaitForInputIdle(process_.hProcess, 20000);
    eventually([&] {
        window_ = findTopLevel(process_.dwProcessId, L"PluginManagerWindow", nullptr);
        return window_ != nullptr || WaitForSingleObject(process_.hProcess, 0) == WAIT_OBJECT_0;
    }, std::chrono::seconds(60));
    if (window_) list_ = GetDlgItem(window_, kListId);
}

// LVITEMW holds a pointer, so its size and layout differ between 32-bit and 64-bit processes;
// methods that copy such structures across need both sides to match. A failed query gives false.
bool ManagerWindow::sameArchitectureAsThis() const {
    BOOL itsWow64 = FALSE, ourWow64 = FALSE;
    return IsWow64Process(process_.hProcess, &itsWow64) && IsWow64Process(GetCurrentProcess(), &ourWow64) &&
           itsWow64 == ourWow64;
}

// Completion is inferred from the absence of this phrase in the status control, so changing the
// program's wording changes what this reports.
bool ManagerWindow::checked() const {
    return windowText(control(kStatusId)).find(L"Checking the plugins") == std::wstring::npos;
}

bool ManagerWindow::waitUntilChecked() const {
    return eventually([&] { return checked(); }, std::chrono::seconds(30));
}

ManagerWindow::~ManagerWindow() {
    if (!process_.hProcess) return;
    // Dialogs first, as a person would close them; then the window.
    for (int i = 0; i < 5 && anyDialogOpen(); ++i) {
        for (const wchar_t* title : {L"Remove plugin", L"Repair the order list", L"Import plugins", L"Add a plugin",
                                     L"Export the plugins", L"Plugin Manager", L"Plugin Manager: failed",
                                     L"Plugin Manager: warning"}) {
            if (HWND dialog = findTopLevel(process_.dwProcessId, L"#32770", title)) {
                PostMessageW(dialog, WM_COMMAND, IDCANCEL, 0);
                PostMessageW(dialog, WM_CLOSE, 0, 0);
            }
        }
        Sleep(200);
    }
    if (window_) PostMessageW(window_, WM_CLOSE, 0, 0);
    // The handles are closed only after this, because both the wait and the forced end need them.
    if (WaitForSingleObject(process_.hProcess, 10000) != WAIT_OBJECT_0) TerminateProcess(process_.hProcess, 1);
    CloseHandle(process_.hThread);
    CloseHandle(process_.hProcess);
}

bool ManagerWindow::responsive() const {
    DWORD_PTR answer = 0;
    // WM_NULL has no effect, so a nonzero result means only that the message was processed.
    // SMTO_ABORTIFHUNG gives up early when the system already regards the thread as hung.
    return SendMessageTimeoutW(window_, WM_NULL, 0, 0, SMTO_ABORTIFHUNG, kAnswerMs, &answer) != 0;
}

int ManagerWindow::rowCount() const { return static_cast<int>(SendMessageW(list_, LVM_GETITEMCOUNT, 0, 0)); }

std::wstring ManagerWindow::cell(int row, int column) const {
    // The list view lives in the other process: the item and its text
    // buffer must be in that process's memory for it to fill them.
    RemoteBuffer remote(process_.hProcess, sizeof(LVITEMW) + kCellUnits * sizeof(wchar_t));
    if (!remote.address()) return std::wstring();
    // One allocation holds both parts: the item at its start, the text directly behind it.
    auto* remoteText = reinterpret_cast<wchar_t*>(static_cast<char*>(remote.address()) + sizeof(LVITEMW));
    LVITEMW item{};
    item.mask = LVIF_TEXT;
    item.iSubItem = column;
    // An address in the target's memory; it must not be dereferenced here, only read with
    // ReadProcessMemory.
    item.pszText = remoteText;
    item.cchTextMax = kCellUnits;
    WriteProcessMemory(process_.hProcess, remote.address(), &item, sizeof item, nullptr);
    // Sending waits until the list view has filled the buffer. The result is the text length
    // without the terminator, so an empty cell skips the read.
    const LRESULT length = SendMessageW(list_, LVM_GETITEMTEXTW, static_cast<WPARAM>(row),
                                        reinterpret_cast<LPARAM>(remote.address()));
    std::wstring text(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) ReadProcessMemory(process_.hProcess, remoteText, text.data(), text.size() * sizeof(wchar_t), nullptr);
    return text;
}

std::vector<ShownRow> ManagerWindow::rows() const {
    std::vector<ShownRow> all;
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        ShownRow cells;
        for (int column = 0; column < 5; ++column) cells.push_back(cell(row, column));
        all.push_back(cells);
    }
    return all;
}

std::vector<std::wstring> ManagerWindow::listedPaths() const {
    std::vector<std::wstring> paths;
    const int count = rowCount();
    for (int row = 0; row < count; ++row) {
        // Stops at the first row without a position, which relies on such rows coming after the
        // numbered ones: positions "1", "2", "" give two paths.
        if (cell(row, 0).empty()) break;
        paths.push_back(cell(row, 3));
    }
    return paths;
}

int ManagerWindow::selectedRow() const {
    return static_cast<int>(SendMessageW(list_, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

void ManagerWindow::selectRow(int row) {
    // A click on the row: the program's own selection, made through the list view.
    RemoteBuffer remote(process_.hProcess, sizeof(LVITEMW));
    LVITEMW item{};
    // stateMask names the bits to change and state their new values, so both are set and the other
    // state bits are left alone.
    item.stateMask = LVIS_SELECTED | LVIS_FOCUSED;
    item.state = LVIS_SELECTED | LVIS_FOCUSED;
    WriteProcessMemory(process_.hProcess, remote.address(), &item, sizeof item, nullptr);
    SendMessageW(list_, LVM_SETITEMSTATE, static_cast<WPARAM>(row), reinterpret_cast<LPARAM>(remote.address()));
}

HWND ManagerWindow::focus() const {
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus would see only this thread's own input queue. The query covers the program's
    // primary thread, the one that start-up reported.
    return GetGUIThreadInfo(process_.dwThreadId, &info) ? info.hwndFocus : nullptr;
}

std::uintptr_t ManagerWindow::nextHandleValue() const {
    // A handle made in the program (a copy of one of ours), its value noted, and closed there again.
    const HANDLE event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    HANDLE copy = nullptr;
    const BOOL copied =
        DuplicateHandle(GetCurrentProcess(), event, process_.hProcess, &copy, 0, FALSE, DUPLICATE_SAME_ACCESS);
    CloseHandle(event);
    if (!copied) return 0;
    // Closes the copy inside the program, where CloseHandle from here could not reach it. The
    // number remains usable as a value afterwards, but not as a handle; 0 is returned when no copy
    // could be made.
    DuplicateHandle(process_.hProcess, copy, nullptr, nullptr, 0, FALSE, DUPLICATE_CLOSE_SOURCE);
    return reinterpret_cast<std::uintptr_t>(copy);
}

// Only the given bytes are copied: a pointer inside `data` would still refer to this process. The
// buffer may be freed on return because SendMessageW waits for the handler. A 0 can mean a failed
// copy or the handler's own answer.
LRESULT ManagerWindow::sendWithData(UINT message, WPARAM wParam, const void* data, std::size_t bytes) const {
    RemoteBuffer remote(process_.hProcess, bytes);
    if (!remote.address() || !WriteProcessMemory(process_.hProcess, remote.address(), data, bytes, nullptr)) return 0;
    return SendMessageW(window_, message, wParam, reinterpret_cast<LPARAM>(remote.address()));
}

// Sending BM_CLICK instead would block here until a modal dialog opened by the button was closed.
void ManagerWindow::click(int id) const { PostMessageW(control(id), BM_CLICK, 0, 0); }

void ManagerWindow::pressKey(UINT virtualKey, bool alt, HWND target) const {
    const HWND to = target ? target : list_;
    const UINT scan = MapVirtualKeyW(virtualKey, 0);
    const bool extended = virtualKey == VK_UP || virtualKey == VK_DOWN || virtualKey == VK_DELETE;
    // Repeat count in the low word, scan code from bit 16, extended-key flag in bit 24, Alt in bit
    // 29. Delete with scan code 0x53 and no Alt gives 0x01530001.
    const LPARAM down = 1 | (static_cast<LPARAM>(scan) << 16) | (extended ? 1 << 24 : 0) | (alt ? 1 << 29 : 0);
    // A release also sets bits 30 (was down) and 31 (being released), turning that example into
    // 0xC1530001.
    const LPARAM up = down | (1u << 30) | (1u << 31);
    PostMessageW(to, alt ? WM_SYSKEYDOWN : WM_KEYDOWN, virtualKey, down);
    PostMessageW(to, alt ? WM_SYSKEYUP : WM_KEYUP, virtualKey, up);
}

void ManagerWindow::pressMnemonic(wchar_t letter) const {
    const HWND to = focus() ? focus() : list_;
    // The character message is posted directly, without the key-down that normally precedes it;
    // bit 29 marks Alt as held.
    PostMessageW(to, WM_SYSCHAR, letter, 1 | (1 << 29));
}

HWND ManagerWindow::waitForDialog(const std::wstring& title, std::chrono::milliseconds timeout) const {
    HWND dialog = nullptr;
    eventually([&] {
        dialog = findTopLevel(process_.dwProcessId, L"#32770", title.c_str());
        return dialog != nullptr;
    }, timeout);
    return dialog;
}

bool ManagerWindow::chooseFileThrough(int button, const std::wstring& title, const std::wstring& path) const {
    click(button);
    const HWND dialog = waitForDialog(title);
    if (!dialog) return false;
    chooseInFileDialog(dialog, path);
    // Waits for the window to be destroyed, not merely hidden, so the next step does not find the
    // old dialog.
    return eventually([&] { return !IsWindow(dialog); });
}

bool ManagerWindow::anyDialogOpen() const { return findTopLevel(process_.dwProcessId, L"#32770", nullptr) != nullptr; }

bool ManagerWindow::waitForNoDialog(std::chrono::milliseconds timeout) const {
    return eventually([&] { return !anyDialogOpen(); }, timeout);
}

}  // namespace testreg
