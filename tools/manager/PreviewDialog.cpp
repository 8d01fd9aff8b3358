/*
 * Shows a modal dialog with a list of lines and reports whether it was confirmed. showPreview
 * passes the Preview by pointer to dialogProc, which fills the controls once on WM_INITDIALOG and
 * then places them; each WM_SIZE places them again from the client area alone. Closing with either
 * button ends the dialog with that button's id, which showPreview compares with IDOK.
 */
#include "PreviewDialog.h"

#include <algorithm>

#include "Resources.h"
#include "UiText.h"

namespace plugreg::manager {

namespace {

void fillLines(HWND dialog, const Preview& preview) {
    const HWND lines = GetDlgItem(dialog, IDC_PREVIEW_LINES);
    SendMessageW(lines, WM_SETREDRAW, FALSE, 0);
    const HDC dc = GetDC(lines);
    // A DC from GetDC starts with the system font, so the list's own font is selected for the
    // widths to match what is drawn; the old one goes back before the release.
    const HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(lines, WM_GETFONT, 0, 0)));
    LONG widest = 0;
    for (const std::wstring& line : preview.lines) {
        const std::wstring shown = shownOnOneLine(line);
        SendMessageW(lines, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(shown.c_str()));
        SIZE size{};
        // At most 4096 characters are measured: a line of 5000 is added whole but counts with the
        // width of its first 4096.
        GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(std::min<std::size_t>(shown.size(), 4096)), &size);
        widest = std::max(widest, size.cx);
    }
    SelectObject(dc, oldFont);
    ReleaseDC(lines, dc);
    // A list box does not work out its horizontal scroll range from its strings, so the widest
    // line has to be told to it.
    SendMessageW(lines, LB_SETHORIZONTALEXTENT, static_cast<WPARAM>(widest + 8), 0);
    SendMessageW(lines, WM_SETREDRAW, TRUE, 0);
}

void layout(HWND dialog) {
    RECT client{};
    GetClientRect(dialog, &client);
    // One rectangle carries two measures in dialog units, the margin as its right and the button
    // height as its bottom; MapDialogRect turns them into pixels by the dialog's font.
    RECT unit{0, 0, 7, 14};
    MapDialogRect(dialog, &unit);
    const int margin = unit.right;
    const int buttonHeight = unit.bottom;
    RECT buttonSize{0, 0, 50, 4};
    MapDialogRect(dialog, &buttonSize);
    const int buttonWidth = buttonSize.right;
    const int gap = buttonSize.bottom;
    const int buttonsTop = client.bottom - margin - buttonHeight;
    SetWindowPos(GetDlgItem(dialog, IDCANCEL), nullptr, client.right - margin - buttonWidth, buttonsTop, buttonWidth,
                 buttonHeight, SWP_NOZORDER);
    // Apply stands left of Cancel: with a client width of 400, margin 10, button width 80 and gap
    // 6, Cancel starts at 310 and Apply at 224, ending at 304.
    SetWindowPos(GetDlgItem(dialog, IDOK), nullptr, client.right - margin - 2 * buttonWidth - gap, buttonsTop,
                 buttonWidth, buttonHeight, SWP_NOZORDER);
    RECT label{};
    GetWindowRect(GetDlgItem(dialog, IDC_PREVIEW_LABEL), &label);
    // GetWindowRect gives screen coordinates, while SetWindowPos takes a child's place in its
    // parent's client area; the 2 converts both corners.
    MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&label), 2);
    SetWindowPos(GetDlgItem(dialog, IDC_PREVIEW_LABEL), nullptr, margin, label.top, client.right - 2 * margin,
                 label.bottom - label.top, SWP_NOZORDER);
    const int linesTop = label.bottom + gap;
    SetWindowPos(GetDlgItem(dialog, IDC_PREVIEW_LINES), nullptr, margin, linesTop, client.right - 2 * margin,
                 std::max(0, buttonsTop - gap - linesTop), SWP_NOZORDER);
}

INT_PTR CALLBACK dialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
        case WM_INITDIALOG: {
            const auto& preview = *reinterpret_cast<const Preview*>(lParam);
            SetWindowTextW(dialog, preview.title.c_str());
            SetDlgItemTextW(dialog, IDC_PREVIEW_LABEL, preview.label.c_str());
            SetDlgItemTextW(dialog, IDOK, loadText(IDS_APPLY).c_str());
            SetDlgItemTextW(dialog, IDCANCEL, loadText(IDS_CANCEL).c_str());
            fillLines(dialog, preview);
            layout(dialog);
            if (!preview.canApply) {
                EnableWindow(GetDlgItem(dialog, IDOK), FALSE);
                // With Apply disabled, Enter must go to Cancel. FALSE tells the dialog manager to
                // leave the focus where it was just set; TRUE would let it choose the control.
                SendMessageW(dialog, DM_SETDEFID, IDCANCEL, 0);
                SetFocus(GetDlgItem(dialog, IDCANCEL));
                return FALSE;
            }
            return TRUE;
        }
        case WM_SIZE:
            layout(dialog);
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) {
                EndDialog(dialog, LOWORD(wParam));
                return TRUE;
            }
            break;
    }
    return FALSE;
}

}  // namespace

// The call returns only after EndDialog, so the pointer to `preview` stays valid throughout. A
// dialog that could not be created returns something other than IDOK and so counts as not applied.
bool showPreview(HWND owner, const Preview& preview) {
    return DialogBoxParamW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(IDD_PREVIEW), owner, dialogProc,
                           reinterpret_cast<LPARAM>(&preview)) == IDOK;
}

}  // namespace plugreg::manager
