/*
 * Turns code units, statuses, types and counts into text for people, and sends one-line messages
 * to stderr. Quoting goes through withControlsShown, so a quoted name cannot break the line it
 * stands in. The functions build new strings and keep no state between calls.
 */
#include "ToolText.h"

#include <cwchar>
#include <iterator>

#include "Console.h"
#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

// The length is passed explicitly, so a NUL inside the text is kept instead of ending it.
std::wstring wide(WideStringView text) { return std::wstring(asWide(text.data()), text.size()); }

// The library's root path, without its trailing separator.
const std::wstring kRootForPeople =
    L"HKEY_CURRENT_USER\\" + wide(WideStringView(kPluginsRootPath, std::size(kPluginsRootPath) - 2));

WideString codeUnits(const std::wstring& text) { return WideString(asCodeUnits(text.data()), text.size()); }

std::wstring withControlsShown(const std::wstring& text) {
    std::wstring shown;
    shown.reserve(text.size());
    for (const wchar_t unit : text) {
        if (unit >= L' ') {
            shown += unit;
            continue;
        }
        // Units that get here are below 0x20, so the form is 8 characters and a NUL, well within
        // 16.
        wchar_t code[16];
        swprintf(code, 16, L"<U+%04X>", static_cast<unsigned>(unit));
        shown += code;
    }
    return shown;
}

std::wstring inQuotes(WideStringView text) { return L"\"" + withControlsShown(wide(text)) + L"\""; }
std::wstring inQuotes(const std::wstring& text) { return L"\"" + withControlsShown(text) + L"\""; }

std::wstring statusText(Status status) {
    // With FORMAT_MESSAGE_ALLOCATE_BUFFER the system stores a pointer to its own buffer here,
    // hence the cast below. The message is copied out before LocalFree releases it.
    wchar_t* text = nullptr;
    const DWORD length = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                            FORMAT_MESSAGE_IGNORE_INSERTS,
                                        nullptr, static_cast<DWORD>(status), 0, reinterpret_cast<wchar_t*>(&text), 0,
                                        nullptr);
    std::wstring message = length ? std::wstring(text, length) : L"error " + std::to_wstring(status);
    if (text) LocalFree(text);
    // System messages commonly end in a full stop and a line break, so the three characters are
    // stripped in whatever order they come.
    while (!message.empty() && (message.back() == L'\n' || message.back() == L'\r' || message.back() == L'.')) {
        message.pop_back();
    }
    return message;
}

std::wstring typeName(DWORD type) {
    switch (type) {
        case REG_NONE: return L"REG_NONE";
        case REG_SZ: return L"REG_SZ";
        case REG_EXPAND_SZ: return L"REG_EXPAND_SZ";
        case REG_BINARY: return L"REG_BINARY";
        case REG_DWORD: return L"REG_DWORD";
        case REG_DWORD_BIG_ENDIAN: return L"REG_DWORD_BIG_ENDIAN";
        case REG_LINK: return L"REG_LINK";
        case REG_MULTI_SZ: return L"REG_MULTI_SZ";
        case REG_QWORD: return L"REG_QWORD";
        default: return L"type " + std::to_wstring(type);
    }
}

std::wstring withThousands(std::size_t count) {
    std::wstring digits = std::to_wstring(count);
    // Works from the right, so an insertion never shifts a place still to be visited: 1234567
    // becomes 1234,567 at 7, then 1,234,567 at 4, and stops at 1.
    for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, 1, L',');
    return digits;
}

std::wstring andMore(std::size_t more) { return L"and " + withThousands(more) + L" more"; }

int fail(const std::wstring& sentence) {
    writeError(L"plugreg: " + sentence + L"\n");
    return kExitFailure;
}

void warn(const std::wstring& sentence) { writeError(L"plugreg: " + sentence + L"\n"); }

}  // namespace plugreg::tool
