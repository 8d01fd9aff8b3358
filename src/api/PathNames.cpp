#include "PathNames.h"

#include <windows.h>

#include <algorithm>

#include "core/FileNamePart.h"
#include "core/PluginKeyName.h"
#include "registry/WideCast.h"

namespace plugreg {

namespace {

Status lastErrorOr(Status fallback) noexcept {
    const DWORD error = GetLastError();
    return error != ERROR_SUCCESS ? static_cast<Status>(error) : fallback;
}

// The file-name part as PathFindFileNameW finds it: the last component, or
// the whole path when it has no separator.
WideStringView fileNamePartOf(const wchar_t* path) { return fileNamePart(viewOf(path)); }

}  // namespace

std::optional<WideString> pluginKeyNameFromPath(const wchar_t* path, KeyNameUse use) {
    if (path == nullptr) return std::nullopt;
    return pluginKeyNameFromParts(viewOf(path), fileNamePartOf(path), use);
}

KeyNameProblem pluginKeyNameProblem(const wchar_t* path) {
    if (path == nullptr) return KeyNameProblem::Empty;
    return keyNameProblem(viewOf(path), fileNamePartOf(path));
}

Status widenPath(const char* text, WideString& wide) {
    wide.clear();
    if (text == nullptr) return ERROR_INVALID_PARAMETER;
    if (*text == '\0') return ERROR_SUCCESS;
    // A byte the code page has no character for fails the conversion instead
    // of becoming the default character (a lead byte without its trail, say).
    constexpr DWORD kStrict = MB_ERR_INVALID_CHARS;
    constexpr int kNulTerminated = -1;
    const int needed = MultiByteToWideChar(CP_THREAD_ACP, kStrict, text, kNulTerminated, nullptr, 0);
    if (needed <= 1) return lastErrorOr(ERROR_NO_UNICODE_TRANSLATION);

    wide.assign(static_cast<std::size_t>(needed), u'\0');
    const int converted = MultiByteToWideChar(CP_THREAD_ACP, kStrict, text, kNulTerminated, asWide(wide.data()), needed);
    if (converted <= 1) {
        wide.clear();
        return lastErrorOr(ERROR_NO_UNICODE_TRANSLATION);
    }
    wide.resize(static_cast<std::size_t>(converted) - 1);
    // The single-byte code pages give the bytes they leave unassigned as C1
    // controls (0x98 in 1251 becomes U+0098): no character of the text's own.
    const bool unassigned =
        std::any_of(wide.begin(), wide.end(), [](CodeUnit unit) { return unit >= 0x80 && unit <= 0x9F; });
    if (unassigned) {
        wide.clear();
        return ERROR_NO_UNICODE_TRANSLATION;
    }
    return ERROR_SUCCESS;
}

}  // namespace plugreg
