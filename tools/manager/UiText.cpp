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
    // One pass over the template: an argument's own text (a plugin named
    // "100%2.dll") is copied as it is, never searched for markers.
    const std::wstring pattern = loadText(id);
    std::wstring text;
    text.reserve(pattern.size());
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        if (pattern[i] == L'%' && i + 1 < pattern.size() && pattern[i + 1] >= L'1' && pattern[i + 1] <= L'9') {
            const std::size_t number = static_cast<std::size_t>(pattern[i + 1] - L'1');
            if (number < arguments.size()) {
                text += *(arguments.begin() + number);
                ++i;
                continue;
            }
        }
        text += pattern[i];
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
