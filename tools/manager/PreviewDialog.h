#pragma once
// A change shown before it is made: a title, a label, the lines the command
// printed, and Apply (Enter) or Cancel (Escape).

#include <windows.h>

#include <string>
#include <vector>

namespace plugreg::manager {

struct Preview {
    std::wstring title;
    std::wstring label;
    std::vector<std::wstring> lines;
    bool canApply = true;
};

// True when the user chose Apply.
bool showPreview(HWND owner, const Preview& preview);

}  // namespace plugreg::manager
