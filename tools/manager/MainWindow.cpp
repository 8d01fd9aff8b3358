/*
 * Runs the window that shows the plugin table and turns buttons, keys and registry changes into
 * commands on it. A refresh reads the plain listing, puts it on screen through showTable, and
 * starts a thread that reads the table again with the slower check; its result comes back as a
 * posted message. Members are touched only on the window's own thread, the checking thread having
 * just its CheckRun. generation_ counts the tables shown, so that a check begun for an earlier one
 * is recognised and dropped. Actions end by reading the list again, or by setting the status line
 * when the list itself did not change.
 */
#include "MainWindow.h"

#include <commctrl.h>
#include <commdlg.h>

#include <algorithm>
#include <iterator>
#include <new>

#include "PreviewDialog.h"
#include "Resources.h"
#include "ToolText.h"
#include "UiText.h"
#include "api/PathNames.h"
#include "core/KeyNameCase.h"

namespace plugreg::manager {

namespace {

// Handed to the RegistryWatcher in create; each arrival only starts the refresh timer, it does not
// read the registry itself.
constexpr UINT kRegistryChanged = WM_APP + 1;
// Posted by the check's thread: lParam is its CheckRun, with the checked table.
constexpr UINT kCheckDone = WM_APP + 2;
constexpr UINT_PTR kRefreshTimer = 1;
// Changes come in bursts (an installer writes a key, a value, the order
// list): one refresh this long after the first change of a burst. Not after
// the last: changes that never stop (another program writing below the key
// watched) would put the refresh off for ever.
constexpr UINT kRefreshDelayMs = 100;

// One entry per action button. The order of the table is both the tab order, as createControls
// goes through it, and the order from top to bottom in layout.
struct ButtonSpec {
    int id;
    UINT text;
    bool gapBefore;  // a little room before it: the next group of actions
};
constexpr ButtonSpec kButtons[] = {
    {IDC_ADD, IDS_ADD, false},          {IDC_REMOVE, IDS_REMOVE, false},
    {IDC_MOVE_UP, IDS_MOVE_UP, true},   {IDC_MOVE_DOWN, IDS_MOVE_DOWN, false},
    {IDC_REPAIR, IDS_REPAIR, true},     {IDC_EXPORT, IDS_EXPORT, true},
    {IDC_IMPORT, IDS_IMPORT, false},    {IDC_COPY_REPORT, IDS_COPY_REPORT, true},
    {IDC_REFRESH, IDS_REFRESH, false},
};

// One entry per column of the list. The index of an entry is the subitem number the list asks for,
// so the order must match the cases of cellText.
struct ColumnSpec {
    UINT text;
    int width;  // at 96 dpi
};
constexpr ColumnSpec kColumns[] = {
    {IDS_COLUMN_POSITION, 36}, {IDS_COLUMN_NAME, 150}, {IDS_COLUMN_STORED, 200},
    {IDS_COLUMN_EXPANDED, 200}, {IDS_COLUMN_STATE, 520},
};

UINT dpiOf(HWND window) {
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    // Looked up at run time, since older Windows versions lack the function and a direct import
    // would keep the program from starting there. The static keeps the answer, so the lookup
    // happens once.
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow) {
        const UINT dpi = getDpiForWindow(window);
        if (dpi) return dpi;
    }
    // Without a per-window value the scale of the screen as a whole has to do, and 96, which is
    // 100 %, when even that is not to be had.
    const HDC screen = GetDC(nullptr);
    const int dpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    return dpi > 0 ? static_cast<UINT>(dpi) : 96;
}

// The system's message font (the standard dialog font) at `dpi`.
HFONT messageFont(UINT dpi) {
    using ForDpiFunction = BOOL(WINAPI*)(UINT, UINT, void*, UINT, UINT);
    // Also looked up at run time, for the same reason as in dpiOf. The caller owns the font
    // returned, except when it is the stock font, which is why the places that delete fonts
    // compare with DEFAULT_GUI_FONT first.
    static const auto forDpi = reinterpret_cast<ForDpiFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "SystemParametersInfoForDpi")));
    NONCLIENTMETRICSW metrics{};
    metrics.cbSize = sizeof metrics;
    if (forDpi && forDpi(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0, dpi)) {
        return CreateFontIndirectW(&metrics.lfMessageFont);
    }
    if (!SystemParametersInfoW(SPI_GETNONCLIENTMETRICS, sizeof metrics, &metrics, 0)) {
        return static_cast<HFONT>(GetStockObject(DEFAULT_GUI_FONT));
    }
    // The plain call gives a height for the system's dpi, so it is brought to the one wanted: a
    // height of -12 at 96 becomes -18 at 144. The sign, which tells character height from cell
    // height, survives the scaling.
    const HDC screen = GetDC(nullptr);
    const int systemDpi = GetDeviceCaps(screen, LOGPIXELSY);
    ReleaseDC(nullptr, screen);
    metrics.lfMessageFont.lfHeight = MulDiv(metrics.lfMessageFont.lfHeight, static_cast<int>(dpi), systemDpi);
    return CreateFontIndirectW(&metrics.lfMessageFont);
}

// A filter string of the string table, its parts separated by '|'.
std::wstring fileFilter(UINT id) {
    // The dialogs want each part ended by a NUL and the whole list by one more. c_str() supplies
    // that last one, so the string in the table has to end with '|'. The '|' is there because a
    // NUL inside a resource string is awkward to write.
    std::wstring filter = loadText(id);
    std::replace(filter.begin(), filter.end(), L'|', L'\0');
    return filter;
}

// A file chosen in the Open or Save dialog; empty when none was.
std::wstring chooseFile(HWND owner, UINT title, UINT filter, const wchar_t* extension, bool save) {
    // Room for the longest path Windows takes, 32767 units and the NUL. The zeros matter too: the
    // dialog reads the buffer first, as the file name to begin with.
    std::vector<wchar_t> file(32768, L'\0');
    const std::wstring titleText = loadText(title);
    const std::wstring filterText = fileFilter(filter);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filterText.c_str();
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrTitle = titleText.c_str();
    dialog.lpstrDefExt = extension;
    // OFN_NOCHANGEDIR keeps the process's current directory as it was, so relative paths mean the
    // same after the dialog. Saving asks before it replaces a file; opening accepts only a file
    // that exists.
    dialog.Flags = OFN_EXPLORER | OFN_HIDEREADONLY | OFN_NOCHANGEDIR |
                   (save ? OFN_OVERWRITEPROMPT | OFN_PATHMUSTEXIST : OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST);
    // A cancelled dialog and one that failed look the same to the callers: an empty path, on which
    // they do nothing.
    const BOOL chosen = save ? GetSaveFileNameW(&dialog) : GetOpenFileNameW(&dialog);
    return chosen ? std::wstring(file.data()) : std::wstring();
}

void showMessage(HWND owner, UINT title, const std::vector<std::wstring>& lines, UINT icon) {
    MessageBoxW(owner, joinedLines(lines, L"\n").c_str(), loadText(title).c_str(), MB_OK | icon);
}

// Replaces what the clipboard holds with `text`. False when another program has the clipboard open
// or a step fails; the clipboard is closed again on every path once it was opened.
bool putOnClipboard(HWND owner, const std::wstring& text) {
    if (!OpenClipboard(owner)) return false;
    bool placed = false;
    if (EmptyClipboard()) {
        // The terminating NUL is part of CF_UNICODETEXT, so it is counted and copied: three
        // characters take (3 + 1) * 2 = 8 bytes. The memory must be movable, as SetClipboardData
        // asks for.
        const SIZE_T bytes = (text.size() + 1) * sizeof(wchar_t);
        if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, bytes)) {
            if (void* target = GlobalLock(memory)) {
                std::copy(text.c_str(), text.c_str() + text.size() + 1, static_cast<wchar_t*>(target));
                GlobalUnlock(memory);
                placed = SetClipboardData(CF_UNICODETEXT, memory) != nullptr;
            }
            // Once placed, the clipboard owns the memory.
            if (!placed) GlobalFree(memory);
        }
    }
    CloseClipboard();
    return placed;
}

}  // namespace

// Needed once before create, which finds the class by its name. False when Windows refuses the
// registration.
bool MainWindow::registerClass(HINSTANCE instance) {
    WNDCLASSEXW windowClass{};
    windowClass.cbSize = sizeof windowClass;
    windowClass.lpfnWndProc = &MainWindow::windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hIcon = LoadIconW(nullptr, MAKEINTRESOURCEW(32512));     // IDI_APPLICATION
    // The window class takes a system colour as its number plus one, so that colour 0 differs from
    // no brush at all.
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = kClassName;
    return RegisterClassExW(&windowClass) != 0;
}

// The order counts: the dpi must be known before anything is scaled, the controls must exist
// before applyDpi and showTable use them, and the check comes last, so that the window is on
// screen with the plain listing while the check still runs. Returns null when the window could not
// be made.
HWND MainWindow::create(HINSTANCE instance, int show) {
    const std::wstring title = loadText(IDS_WINDOW_TITLE);
    // The handle is not taken from the return value: windowProc stores it in window_ at
    // WM_NCCREATE, because messages that need it arrive before this call returns. The `this`
    // passed last is what windowProc finds there.
    CreateWindowExW(WS_EX_CONTROLPARENT, kClassName, title.c_str(), WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN,
                    CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, nullptr, nullptr, instance, this);
    if (!window_) return nullptr;
    dpi_ = dpiOf(window_);
    // Sized only now, since the scale depends on the monitor on which Windows put the window: at
    // 144 dpi, 1100 by 600 becomes 1650 by 900.
    SetWindowPos(window_, nullptr, 0, 0, scaled(1100), scaled(600), SWP_NOMOVE | SWP_NOZORDER);
    createControls();
    applyDpi(dpi_);
    showTable(readPluginTable(TableDetail::ListingOnly));
    watcher_ = std::make_unique<RegistryWatcher>(window_, kRegistryChanged);
    ShowWindow(window_, show);
    UpdateWindow(window_);
    SetFocus(list_);
    startCheck();
    return window_;
}

// What a check's thread is given and gives back. It has one owner at a time: startCheck, then the
// thread, then, through the posted message, onCheckDone, which frees it. So it needs no lock.
struct MainWindow::CheckRun {
    HWND window;
    unsigned run;         // which check this is
    unsigned generation;  // the table it checks
    bool done = false;
    PluginTable table;
};

// The thread's whole work: it reads the table into its own CheckRun and posts that to the window.
// It touches no member of the window, and no exception may leave it, as that would end the
// process. After a failure `done` stays false and onCheckDone leaves the list as it is.
DWORD WINAPI MainWindow::checkInBackground(void* parameter) {
    std::unique_ptr<CheckRun> run(static_cast<CheckRun*>(parameter));
    try {
        run->table = readPluginTable(TableDetail::WithCheck);
        run->done = true;
    } catch (...) {
        run->table = PluginTable{};
    }
    const HWND window = run->window;
    // Once posted, the window owns the run; a window that went drops it.
    if (PostMessageW(window, kCheckDone, 0, reinterpret_cast<LPARAM>(run.get()))) run.release();
    return 0;
}

// Starts a check of the table shown now, at most one at a time. A call while one runs does
// nothing, because onCheckDone sees from the generation that the list has changed and starts the
// next check itself.
void MainWindow::startCheck() {
    if (checkThread_ || closing_) return;  // the one running now runs again when it ends
    auto run = std::unique_ptr<CheckRun>(new (std::nothrow) CheckRun{window_, ++checkRuns_, generation_, false, PluginTable{}});
    if (run) checkThread_ = CreateThread(nullptr, 0, &MainWindow::checkInBackground, run.get(), 0, nullptr);
    if (checkThread_) {
        // The thread owns the run from here on and may have finished with it already, so only the
        // pointer is let go and nothing in the run is read.
        run.release();
        return;
    }
    // No thread: the check here, the window waiting for it.
    try {
        // Reached when the memory or the thread was refused. A failure here leaves the plain
        // listing on screen.
        showTable(readPluginTable(TableDetail::WithCheck));
    } catch (...) {
    }
}

// Receives a finished check and takes over its CheckRun, which is freed on every way out.
void MainWindow::onCheckDone(CheckRun* posted) {
    const std::unique_ptr<CheckRun> run(posted);
    // The handle is closed only if it belongs to this run. After waitForBackgroundCheck, run 1 may
    // still be in the queue while checkThread_ is already that of run 2; 1 differs from 2, so the
    // newer handle stays.
    if (run->run == checkRuns_ && checkThread_) {
        CloseHandle(checkThread_);
        checkThread_ = nullptr;
    }
    // Example: a check starts at generation 4, a registry change makes showTable count to 5, and
    // the result carrying 4 is not shown, as its rows may no longer be the listed ones.
    if (run->generation != generation_) {
        // A refresh since it began shows a newer list: check that one.
        if (!table_.checked) startCheck();
        return;
    }
    if (run->done) showTable(std::move(run->table));
}

// Returns once no check runs. It blocks the window's thread, which cannot lock up, because the
// checking thread posts its result and does not wait for an answer.
void MainWindow::waitForBackgroundCheck() {
    if (!checkThread_) return;
    WaitForSingleObject(checkThread_, INFINITE);
    CloseHandle(checkThread_);
    checkThread_ = nullptr;
    // Its table, still in the queue, is dropped when it comes; the check runs again then.
    ++generation_;
}

// Converts a length given for 96 dpi to the window's scale, rounded to the nearest pixel: 120 at
// 144 dpi is 180.
int MainWindow::scaled(int pixels) const { return MulDiv(pixels, static_cast<int>(dpi_), 96); }

// Makes the controls without size or font: create calls applyDpi next, which sets the font and has
// layout place them.
void MainWindow::createControls() {
    const HINSTANCE instance = GetModuleHandleW(nullptr);
    // Created in the tab order; each control's label comes first, so that it
    // names the control for screen readers and gives it its mnemonic.
    CreateWindowExW(0, L"STATIC", loadText(IDS_LIST_LABEL).c_str(), WS_CHILD | WS_VISIBLE | SS_LEFT, 0, 0, 0, 0,
                    window_, reinterpret_cast<HMENU>(IDC_LIST_LABEL), instance, nullptr);
    // With LVS_OWNERDATA the list keeps only a row count and asks for each text through
    // LVN_GETDISPINFOW, so table_ is the one copy of the data. LVS_SHOWSELALWAYS keeps the
    // selected row visible while a button has the focus.
    list_ = CreateWindowExW(WS_EX_CLIENTEDGE, WC_LISTVIEWW, loadText(IDS_LIST_LABEL).c_str(),
                            WS_CHILD | WS_VISIBLE | WS_TABSTOP | LVS_REPORT | LVS_OWNERDATA | LVS_SHOWSELALWAYS |
                                LVS_SINGLESEL,
                            0, 0, 0, 0, window_, reinterpret_cast<HMENU>(IDC_LIST), instance, nullptr);
    ListView_SetExtendedListViewStyle(list_, LVS_EX_FULLROWSELECT | LVS_EX_DOUBLEBUFFER | LVS_EX_LABELTIP);
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        std::wstring text = loadText(kColumns[i].text);
        LVCOLUMNW column{};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = text.data();
        column.cx = scaled(kColumns[i].width);
        column.iSubItem = static_cast<int>(i);
        ListView_InsertColumn(list_, static_cast<int>(i), &column);
    }
    for (const ButtonSpec& button : kButtons) {
        CreateWindowExW(0, L"BUTTON", loadText(button.text).c_str(), WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON,
                        0, 0, 0, 0, window_, reinterpret_cast<HMENU>(static_cast<INT_PTR>(button.id)), instance,
                        nullptr);
    }
    // SS_NOPREFIX shows an '&' in a plugin's name or path as it is, instead of taking it for a
    // mnemonic.
    status_ = CreateWindowExW(0, L"STATIC", L"", WS_CHILD | WS_VISIBLE | SS_LEFT | SS_NOPREFIX, 0, 0, 0, 0, window_,
                              reinterpret_cast<HMENU>(IDC_STATUS), instance, nullptr);
}

// Brings font, column widths and positions to a new scale. Widths the user has dragged go back to
// those of kColumns.
void MainWindow::applyDpi(UINT dpi) {
    dpi_ = dpi;
    const HFONT old = font_;
    font_ = messageFont(dpi);
    for (HWND child = GetWindow(window_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font_), TRUE);
    }
    for (std::size_t i = 0; i < std::size(kColumns); ++i) {
        ListView_SetColumnWidth(list_, static_cast<int>(i), scaled(kColumns[i].width));
    }
    // Deleted only now that every control has the new font, since until then they still draw with
    // the old one.
    if (old && old != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(old);
    layout();
}

// Places the controls for the present client size: the list at the left, the buttons in a column
// at the right, two status lines below. At 96 dpi and 1000 by 500, the list is 1000 - 30 - 120 =
// 850 wide and 500 - 30 - 10 - 36 - 6 = 418 high, the buttons start at 870, and the status runs
// from 454 to 490, a margin above the edge.
void MainWindow::layout() {
    RECT client{};
    GetClientRect(window_, &client);
    const int margin = scaled(10);
    const int line = scaled(18);
    const int buttonWidth = scaled(120);
    const int buttonHeight = scaled(28);
    const int gap = scaled(6);
    const int statusHeight = 2 * line;
    const int listTop = margin + line + scaled(2);
    // Never below zero, as a very small window would otherwise give a negative size.
    const int listWidth = std::max(0, static_cast<int>(client.right) - 3 * margin - buttonWidth);
    const int listHeight = std::max(0, static_cast<int>(client.bottom) - listTop - margin - statusHeight - gap);
    // All moves are collected and done in one go, which spares flicker. The number is only a first
    // estimate of how many come.
    HDWP positions = BeginDeferWindowPos(4 + static_cast<int>(std::size(kButtons)));
    const auto place = [&](int id, int x, int y, int width, int height) {
        if (positions) {
            // Each call may return another handle, which the next must use, or null on failure;
            // then the batch is lost and the remaining calls are skipped.
            positions = DeferWindowPos(positions, GetDlgItem(window_, id), nullptr, x, y, width, height,
                                       SWP_NOZORDER | SWP_NOACTIVATE);
        }
    };
    place(IDC_LIST_LABEL, margin, margin, listWidth, line);
    place(IDC_LIST, margin, listTop, listWidth, listHeight);
    int y = listTop;
    const int buttonLeft = margin + listWidth + margin;
    for (const ButtonSpec& button : kButtons) {
        if (button.gapBefore) y += 2 * gap;
        place(button.id, buttonLeft, y, buttonWidth, buttonHeight);
        y += buttonHeight + gap;
    }
    place(IDC_STATUS, margin, listTop + listHeight + gap, client.right - 2 * margin, statusHeight);
    if (positions) EndDeferWindowPos(positions);
}

// Shows the listing at once, with the states known from the table before, and leaves the new
// states to the check.
void MainWindow::refresh() {
    if (closing_) return;
    showTable(withEarlierStates(table_, readPluginTable(TableDetail::ListingOnly)));
    startCheck();
}

// The one way a new table gets on screen. Takes the table over, drops the cached stored paths,
// counts the generation up and finds the row to select again.
void MainWindow::showTable(PluginTable table) {
    // Read before table_ is replaced, as the row number means something only in the old table. A
    // name an action left in selectAfterRefresh_ goes before the plugin selected until now, and is
    // used once.
    const int before = selectedRow();
    std::wstring keep = selectAfterRefresh_;
    if (keep.empty() && before >= 0) keep = table_.rows[static_cast<std::size_t>(before)].name;
    selectAfterRefresh_.clear();

    ++generation_;
    // The data changes before the list hears of its new count, because the list may ask for texts
    // as soon as it does.
    table_ = std::move(table);
    storedPaths_.assign(table_.rows.size(), std::nullopt);
    ListView_SetItemCountEx(list_, static_cast<int>(table_.rows.size()), LVSICF_NOSCROLL);

    // The selection stays with its plugin; when that went, on the row where it was.
    int row = -1;
    if (!keep.empty()) {
        const WideString wanted = tool::codeUnits(keep);
        for (std::size_t i = 0; i < table_.rows.size(); ++i) {
            if (sameKeyName(tool::codeUnits(table_.rows[i].name), wanted)) {
                row = static_cast<int>(i);
                break;
            }
        }
    }
    // With the last of four rows removed, `before` is 3 and three rows are left, so min(3, 2)
    // selects row 2, the new last one.
    if (row < 0 && before >= 0 && !table_.rows.empty()) row = std::min(before, static_cast<int>(table_.rows.size()) - 1);
    if (row < 0 && !table_.rows.empty()) row = 0;
    selectRow(row);
    InvalidateRect(list_, nullptr, TRUE);
    // Rewrites the summary for the new counts and keeps the line about the last action below it.
    setStatus(lastAction_);
}

void MainWindow::selectRow(int row) {
    // Index -1 stands for all rows, so the old selection goes first; a `row` of -1 then leaves
    // nothing selected.
    ListView_SetItemState(list_, -1, 0, LVIS_SELECTED | LVIS_FOCUSED);
    if (row >= 0) {
        ListView_SetItemState(list_, row, LVIS_SELECTED | LVIS_FOCUSED, LVIS_SELECTED | LVIS_FOCUSED);
        ListView_EnsureVisible(list_, row, FALSE);
    }
    updateButtons();
}

// The selected row as an index into table_.rows, or -1. It is checked against the table, since the
// list's count and the table differ for a moment in showTable; callers may index with any result
// that is not negative.
int MainWindow::selectedRow() const {
    if (!list_) return -1;
    const int row = ListView_GetNextItem(list_, -1, LVNI_SELECTED);
    return row >= 0 && static_cast<std::size_t>(row) < table_.rows.size() ? row : -1;
}

void MainWindow::updateButtons() {
    const int row = selectedRow();
    const bool listed = row >= 0 && table_.rows[static_cast<std::size_t>(row)].listed;
    const std::size_t position = listed ? table_.rows[static_cast<std::size_t>(row)].position : 0;
    const bool readable = table_.root != PluginTable::Root::Refused;
    EnableWindow(GetDlgItem(window_, IDC_REMOVE), listed);
    EnableWindow(GetDlgItem(window_, IDC_MOVE_UP), listed && position > 0);
    // Positions count from 0: of three listed plugins, the one at 2 cannot go down, as 2 + 1 is
    // not below 3, and the one at 0 cannot go up.
    EnableWindow(GetDlgItem(window_, IDC_MOVE_DOWN), listed && position + 1 < table_.listedCount);
    EnableWindow(GetDlgItem(window_, IDC_REPAIR), readable && table_.root == PluginTable::Root::Present);
    EnableWindow(GetDlgItem(window_, IDC_EXPORT), readable);
    // A button that went grey while it had the focus gives it to the list.
    const HWND focus = GetFocus();
    // A disabled window gets no keys, so without this the keyboard would seem dead after, for
    // example, moving a plugin to the top with its button.
    if (focus && GetParent(focus) == window_ && !IsWindowEnabled(focus)) SetFocus(list_);
}

// Writes the two status lines: the counts, or why there are none, and below them `action`, which
// is remembered so that later refreshes show it again.
void MainWindow::setStatus(const std::wstring& action) {
    lastAction_ = action;
    std::wstring summary;
    switch (table_.root) {
        case PluginTable::Root::Missing: summary = formatText(IDS_SUMMARY_MISSING, {tool::kRootForPeople}); break;
        case PluginTable::Root::Refused: summary = formatText(IDS_SUMMARY_REFUSED, {tool::kRootForPeople}); break;
        case PluginTable::Root::Present:
            // The unlisted plugins are the rest of the rows: five rows with three listed give 3
            // and 2.
            summary = formatText(IDS_SUMMARY, {std::to_wstring(table_.listedCount),
                                               std::to_wstring(table_.rows.size() - table_.listedCount)});
            break;
    }
    if (!table_.checked) summary += L" " + loadText(IDS_CHECKING_STATUS);
    const std::wstring text = action.empty() ? summary : summary + L"\r\n" + shownOnOneLine(action);
    SetWindowTextW(status_, text.c_str());
}

std::wstring MainWindow::cellText(std::size_t index, int column) const {
    const PluginRow& row = table_.rows[index];
    switch (column) {
        case 0: return row.listed ? std::to_wstring(row.position) : std::wstring();
        case 1: return shownOnOneLine(row.name);
        case 2:
            // Read when the cell is first drawn, so rows out of view cost nothing, and kept until
            // showTable empties the cache. An empty optional means not read yet, which an empty
            // path does not.
            if (!storedPaths_[index]) storedPaths_[index] = storedPathOf(row.name);
            return shownOnOneLine(*storedPaths_[index]);
        case 3: return shownOnOneLine(row.expandedPath);
        case 4:
            // A row not yet checked says so. After the check an empty state means nothing was
            // found to report, shown as fine for a listed plugin and as not listed for the others.
            if (!row.checked) return loadText(IDS_CHECKING);
            if (!row.state.empty()) return shownOnOneLine(row.state);
            return loadText(row.listed ? IDS_STATE_OK : IDS_NOT_LISTED);
        default: return std::wstring();
    }
}

// Called by the message loop before IsDialogMessageW, which would otherwise get the keys first.
// True means the message is used up and must not be dispatched.
bool MainWindow::handleShortcut(const MSG& message) {
    if (message.hwnd != window_ && !IsChild(window_, message.hwnd)) return false;
    const bool altDown = (message.lParam & (1 << 29)) != 0;  // the context code of a key message
    if (message.message == WM_SYSKEYDOWN && altDown && message.wParam == VK_UP) {
        moveSelected(-1);
        return true;
    }
    if (message.message == WM_SYSKEYDOWN && altDown && message.wParam == VK_DOWN) {
        moveSelected(+1);
        return true;
    }
    if (message.message == WM_KEYDOWN && message.wParam == VK_F5) {
        refresh();
        return true;
    }
    // Only while the list has the focus, so that Delete pressed on a button removes nothing.
    if (message.message == WM_KEYDOWN && message.wParam == VK_DELETE && message.hwnd == list_) {
        removeSelected();
        return true;
    }
    return false;
}

// Links the window to its object: WM_NCCREATE brings the pointer given to CreateWindowExW, and
// later messages read it from the user data. Messages before that, such as the first
// WM_GETMINMAXINFO, find null there and get the default handling.
LRESULT CALLBACK MainWindow::windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    MainWindow* self = nullptr;
    if (message == WM_NCCREATE) {
        self = static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->window_ = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    } else {
        self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    }
    return self ? self->onMessage(message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

LRESULT MainWindow::onMessage(UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_SIZE:
            // The first WM_SIZE comes while the window is being created, before there are controls
            // to place.
            if (list_) layout();
            return 0;
        case WM_GETMINMAXINFO: {
            auto* limits = reinterpret_cast<MINMAXINFO*>(lParam);
            limits->ptMinTrackSize = POINT{scaled(560), scaled(420)};
            return 0;
        }
        case 0x02E0: {  // WM_DPICHANGED: the window moved to a monitor of another scale
            const auto* suggested = reinterpret_cast<const RECT*>(lParam);
            // Set before the window is resized, because SetWindowPos sends WM_SIZE at once and
            // layout must use the new scale by then. applyDpi follows with the font and the
            // columns.
            dpi_ = HIWORD(wParam);
            SetWindowPos(window_, nullptr, suggested->left, suggested->top, suggested->right - suggested->left,
                         suggested->bottom - suggested->top, SWP_NOZORDER | SWP_NOACTIVATE);
            applyDpi(HIWORD(wParam));
            return 0;
        }
        // As a dialog does: the control that had the keyboard focus gets it
        // back when the window is active again (after a message box, a file
        // dialog, another program), instead of the window itself.
        case WM_ACTIVATE:
            if (LOWORD(wParam) == WA_INACTIVE) {
                const HWND focus = GetFocus();
                if (focus && IsChild(window_, focus)) focusBefore_ = focus;
            } else if (!HIWORD(wParam)) {  // not while minimised
                restoreFocus();
            }
            return 0;
        case WM_SETFOCUS:
            restoreFocus();
            return 0;
        // What a dialog does with it, for the keyboard handling of the
        // message loop: a label's mnemonic moves the focus to the label, then
        // on to the control it names.
        case WM_NEXTDLGCTL:
            if (LOWORD(lParam)) {
                SetFocus(reinterpret_cast<HWND>(wParam));
            } else {
                const HWND next = GetNextDlgTabItem(window_, GetFocus(), wParam != 0);
                if (next) SetFocus(next);
            }
            return 0;
        case WM_COMMAND:
            // BN_CLICKED comes from the buttons; an lParam of 0 means the command has no control
            // behind it. Other notifications of the controls are passed over.
            if (HIWORD(wParam) == BN_CLICKED || lParam == 0) onCommand(LOWORD(wParam));
            return 0;
        case WM_NOTIFY:
            return onNotify(*reinterpret_cast<const NMHDR*>(lParam), lParam);
        case kCheckDone:
            onCheckDone(reinterpret_cast<CheckRun*>(lParam));
            return 0;
        case kRegistryChanged:
            // Changes at 0, 40 and 90 ms lead to one refresh at about 100 ms: the first sets the
            // timer and the others find refreshDue_ set. If the timer cannot be set the flag stays
            // false, and the next change tries again.
            if (!refreshDue_) refreshDue_ = SetTimer(window_, kRefreshTimer, kRefreshDelayMs, nullptr) != 0;
            return 0;
        case WM_TIMER:
            if (wParam == kRefreshTimer) {
                // Windows timers repeat until killed; this one is meant to fire once per burst.
                KillTimer(window_, kRefreshTimer);
                // A change from now on comes after this reading and is read again.
                refreshDue_ = false;
                refresh();
            }
            return 0;
        case WM_DESTROY:
            // Closed while an action's dialog was open, that action ends
            // without reading the list again or starting a check.
            closing_ = true;
            KillTimer(window_, kRefreshTimer);
            // The checking thread must have ended before the process leaves wWinMain. With
            // closing_ set above, no new one starts after this.
            waitForBackgroundCheck();
            watcher_.reset();
            if (font_ && font_ != GetStockObject(DEFAULT_GUI_FONT)) DeleteObject(font_);
            font_ = nullptr;
            PostQuitMessage(0);
            return 0;
    }
    return DefWindowProcW(window_, message, wParam, lParam);
}

// Gives the focus to the control that had it last, or to the list when that control is gone or has
// been disabled meanwhile.
void MainWindow::restoreFocus() {
    const bool usable = focusBefore_ && IsWindow(focusBefore_) && IsChild(window_, focusBefore_) &&
                        IsWindowEnabled(focusBefore_);
    SetFocus(usable ? focusBefore_ : list_);
}

// Answers the list's notifications: the text of a cell, a changed selection, and the colour of a
// row.
LRESULT MainWindow::onNotify(const NMHDR& header, LPARAM lParam) {
    if (header.idFrom != IDC_LIST) return 0;
    switch (header.code) {
        case LVN_GETDISPINFOW: {
            auto& item = reinterpret_cast<NMLVDISPINFOW*>(lParam)->item;
            if ((item.mask & LVIF_TEXT) && item.pszText && item.cchTextMax > 0 && item.iItem >= 0 &&
                static_cast<std::size_t>(item.iItem) < table_.rows.size()) {
                const std::wstring text = cellText(static_cast<std::size_t>(item.iItem), item.iSubItem);
                // The buffer is the list's own and holds cchTextMax units with the NUL: with 260,
                // at most 259 units of the text are copied and the rest is cut off.
                const std::size_t units = std::min<std::size_t>(text.size(), static_cast<std::size_t>(item.cchTextMax) - 1);
                std::copy(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(units), item.pszText);
                item.pszText[units] = L'\0';
            }
            return 0;
        }
        case LVN_ITEMCHANGED:
            updateButtons();
            return 0;
        case NM_CUSTOMDRAW: {
            auto& draw = *reinterpret_cast<NMLVCUSTOMDRAW*>(lParam);
            // Unless asked for here, the list does not send the notification for each row, in
            // which the colour is set.
            if (draw.nmcd.dwDrawStage == CDDS_PREPAINT) return CDRF_NOTIFYITEMDRAW;
            if (draw.nmcd.dwDrawStage == CDDS_ITEMPREPAINT) {
                const std::size_t row = draw.nmcd.dwItemSpec;
                // What the listing does not show stands greyed below it.
                if (row < table_.rows.size() && !table_.rows[row].listed) draw.clrText = GetSysColor(COLOR_GRAYTEXT);
                return CDRF_DODEFAULT;
            }
            return CDRF_DODEFAULT;
        }
    }
    return 0;
}

void MainWindow::onCommand(int id) {
    switch (id) {
        case IDC_ADD: addPlugin(); break;
        case IDC_REMOVE: removeSelected(); break;
        case IDC_MOVE_UP: moveSelected(-1); break;
        case IDC_MOVE_DOWN: moveSelected(+1); break;
        case IDC_REPAIR: repair(); break;
        case IDC_EXPORT: exportPlugins(); break;
        case IDC_IMPORT: importPlugins(); break;
        case IDC_COPY_REPORT: copyReport(); break;
        case IDC_REFRESH: refresh(); break;
        default: break;
    }
}

// Tells the user how an action ended and passes its success on. A failure or a warning always gets
// a message box, plain success only with `showLines`. It only stores the text for the status line;
// the caller shows it with refresh or setStatus.
bool MainWindow::report(const ActionResult& result, bool showLines) {
    if (!result.succeeded) {
        showMessage(window_, IDS_FAILED_TITLE, result.messages.empty() ? result.lines : result.messages, MB_ICONERROR);
    } else if (showLines) {
        std::vector<std::wstring> all = result.lines;
        all.insert(all.end(), result.messages.begin(), result.messages.end());
        showMessage(window_, IDS_DONE_TITLE, all, result.messages.empty() ? MB_ICONINFORMATION : MB_ICONWARNING);
    } else if (!result.messages.empty()) {
        showMessage(window_, IDS_WARNING_TITLE, result.messages, MB_ICONWARNING);
    }
    // The status gets the last line that is not empty, so "a", "b", "" gives "b"; after a failure,
    // the first message goes before it.
    std::wstring last;
    for (const std::wstring& line : result.lines) {
        if (!line.empty()) last = line;
    }
    if (!result.succeeded && !result.messages.empty()) last = result.messages.front();
    lastAction_ = last;
    return result.succeeded;
}

void MainWindow::addPlugin() {
    // Above the plugin selected now; at the end when none is. Its name is kept:
    // the list may be read again while the dialog is open.
    const int row = selectedRow();
    const std::wstring neighbour =
        row >= 0 && table_.rows[static_cast<std::size_t>(row)].listed ? table_.rows[static_cast<std::size_t>(row)].name
                                                                       : std::wstring();
    const std::wstring path = chooseFile(window_, IDS_ADD_TITLE, IDS_DLL_FILTER, L"dll", false);
    if (path.empty()) return;
    std::optional<std::int32_t> position;
    const std::optional<WideString> name = pluginKeyNameFromPath(path.c_str());
    // The place is worked out only after the dialog, from the neighbour's name, because its number
    // may have changed meanwhile. Without a neighbour the position stays empty.
    if (!neighbour.empty()) position = positionBeside(neighbour, name ? tool::wide(*name) : L"", false);
    // The name is set after report has returned: a message box handles messages while it is open,
    // and a refresh in that time would use the name up. The same holds in moveSelected.
    if (report(manager::addPlugin(path, position), false) && name) selectAfterRefresh_ = tool::wide(*name);
    refresh();
}

void MainWindow::removeSelected() {
    const int row = selectedRow();
    // Checked here too, since the Delete key gets here even while the Remove button is grey.
    if (row < 0 || !table_.rows[static_cast<std::size_t>(row)].listed) return;
    // A copy: the list may be read again while the question is open.
    const PluginRow plugin = table_.rows[static_cast<std::size_t>(row)];
    const std::wstring question =
        formatText(IDS_CONFIRM_REMOVE, {shownOnOneLine(plugin.name), shownOnOneLine(plugin.expandedPath)});
    // OK and Cancel, Cancel the default: a message box without a Cancel
    // button ignores Escape on Windows, and Enter must not remove.
    if (MessageBoxW(window_, question.c_str(), loadText(IDS_CONFIRM_REMOVE_TITLE).c_str(),
                    MB_OKCANCEL | MB_ICONQUESTION | MB_DEFBUTTON2) != IDOK) {
        return;
    }
    report(removePlugin(plugin.name), false);
    refresh();
}

// Moves the selected plugin one row up (-1) or down (+1) by placing it beside the neighbour on
// that side.
void MainWindow::moveSelected(int delta) {
    const int row = selectedRow();
    if (row < 0 || !table_.rows[static_cast<std::size_t>(row)].listed) return;
    // Within the listed rows: past the first or the last there is nowhere to go.
    const int target = row + delta;
    // Listed plugins come first in the table, so a row below listedCount is a listed one. With
    // three listed, row 2 moved down gives target 3 and nothing happens.
    if (target < 0 || static_cast<std::size_t>(target) >= table_.listedCount) return;
    const std::wstring name = table_.rows[static_cast<std::size_t>(row)].name;
    // Asked for by the two names, not taken from the row number, as the list on screen may be
    // behind the registry. With no answer, nothing is moved and the list is only read again.
    const std::optional<std::int32_t> position =
        positionBeside(table_.rows[static_cast<std::size_t>(target)].name, name, delta > 0);
    if (!position) {
        refresh();
        return;
    }
    report(movePlugin(name, *position), false);
    selectAfterRefresh_ = name;
    refresh();
}

// Shows what a repair would do and writes only after Apply. repairPluginList(true) is the dry run,
// repairPluginList(false) the real one; closing the preview leaves everything as it was.
void MainWindow::repair() {
    UINT label = IDS_REPAIR_LABEL;
    ActionResult planned = repairPluginList(true);
    for (;;) {
        if (!planned.succeeded) {
            report(planned, false);
            refresh();
            return;
        }
        Preview preview{loadText(IDS_REPAIR_TITLE), loadText(label), planned.lines, false};
        // The dry run ends with this line exactly when it would write.
        preview.canApply = std::find(planned.lines.begin(), planned.lines.end(), L"dry run: nothing was written") !=
                           planned.lines.end();
        if (!showPreview(window_, preview)) return;
        // Another program may have changed the list while the preview was
        // open: Apply makes the changes shown, or shows the new ones first.
        ActionResult now = repairPluginList(true);
        // Leaves the loop only if the dry run still gives the very lines the user agreed to;
        // otherwise these become the next preview, under a label that says they changed.
        if (now.succeeded && now.lines == planned.lines) break;
        planned = std::move(now);
        label = IDS_REPAIR_CHANGED_LABEL;
    }
    report(repairPluginList(false), false);
    refresh();
}

void MainWindow::exportPlugins() {
    const std::wstring file = chooseFile(window_, IDS_EXPORT_TITLE, IDS_JSON_FILTER, L"json", true);
    if (file.empty()) return;
    report(manager::exportPlugins(file), true);
    // Exporting leaves the list as it is, so the status line is written directly, without a
    // refresh.
    setStatus(lastAction_);
}

// Rehearses the import, shows the result as a preview, and imports only when a second rehearsal
// gives the same result.
void MainWindow::importPlugins() {
    const std::wstring file = chooseFile(window_, IDS_IMPORT_TITLE, IDS_JSON_FILTER, L"json", false);
    if (file.empty()) return;
    UINT label = IDS_IMPORT_PREVIEW_LABEL;
    // The rehearsal redirects HKEY_CURRENT_USER for the whole process: no other thread may be reading then.
    waitForBackgroundCheck();
    ActionResult planned = rehearseImport(file);
    for (;;) {
        // A rehearsal that failed without any lines has nothing to preview, so its messages are
        // shown as the reason. One that failed but has lines still goes to the preview, with its
        // messages below them.
        if (!planned.succeeded && planned.lines.empty()) {
            std::vector<std::wstring> why = planned.messages;
            if (why.empty() || why.back() != L"nothing was imported") why.push_back(loadText(IDS_IMPORT_REFUSED));
            showMessage(window_, IDS_FAILED_TITLE, why, MB_ICONERROR);
            lastAction_ = why.back();
            refresh();
            return;
        }
        Preview preview{loadText(IDS_IMPORT_PREVIEW_TITLE), loadText(label), planned.lines, true};
        preview.lines.insert(preview.lines.end(), planned.messages.begin(), planned.messages.end());
        if (!showPreview(window_, preview)) return;
        // The list or the file may have changed while the preview was open:
        // Apply imports what the preview showed, or shows the new changes first.
        waitForBackgroundCheck();
        ActionResult now = rehearseImport(file);
        if (now.succeeded == planned.succeeded && now.lines == planned.lines && now.messages == planned.messages) break;
        planned = std::move(now);
        label = IDS_IMPORT_CHANGED_LABEL;
    }
    // The import saves the plugins as they were first and says where, or imports nothing.
    report(manager::importPlugins(file), true);
    refresh();
}

void MainWindow::copyReport() {
    // The report is made afresh, not taken from the table on screen, and is copied whether or not
    // the check succeeded. Empty lines at its end are dropped, so that the text ends with a single
    // line break.
    const ActionResult check = checkReport();
    std::vector<std::wstring> lines = check.lines;
    while (!lines.empty() && lines.back().empty()) lines.pop_back();
    const bool copied = putOnClipboard(window_, joinedLines(lines) + L"\r\n");
    if (!copied) showMessage(window_, IDS_FAILED_TITLE, {loadText(IDS_CLIPBOARD_FAILED)}, MB_ICONERROR);
    setStatus(loadText(copied ? IDS_REPORT_COPIED : IDS_CLIPBOARD_FAILED));
}

}  // namespace plugreg::manager
