#include "UiText.h"

#include "ToolText.h"

namespace plugreg::manager {

std::wstring loadText(UINT id) {
    const wchar_t* text = nullptr;
    // With no buffer, LoadStringW gives a pointer into the resource itself.
    const int length = LoadStringW(GetModuleHandleW(nullptr), id, reinterpret_cast<wchar_t*>(&text), 0);
    return length > 0 ? std::wstring(text, static_cast<std::size_t>(length)) : std::wstring();
}

std::wstring formatText(UINT id, std::initializer_list<std::wstring> arguments) {
    std::wstring text = loadText(id);
    std::size_t number = 1;
    for (const std::wstring& argument : arguments) {
        const std::wstring marker = L"%" + std::to_wstring(number++);
        const std::size_t at = text.find(marker);
        if (at != std::wstring::npos) text.replace(at, marker.size(), argument);
    }
    return text;
}

std::wstring shownOnOneLine(const std::wstring& text) { return tool::withControlsShown(text); }

std::wstring joinedLines(const std::vector<std::wstring>& lines, const wchar_t* separator) {
    std::wstring text;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i > 0) text += separator;
        text += lines[i];
    }
    return text;
}

}  // namespace plugreg::manager
