#include "PathNames.h"

#include <windows.h>

#include "core/FileNamePart.h"
#include "core/PluginKeyName.h"
#include "registry/WideCast.h"

namespace plugreg {

namespace {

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

WideString widenPath(const char* text) {
    if (text == nullptr) return WideString();
    constexpr DWORD kNoFlags = 0;
    constexpr int kNulTerminated = -1;
    const int needed = MultiByteToWideChar(CP_THREAD_ACP, kNoFlags, text, kNulTerminated, nullptr, 0);
    if (needed <= 1) return WideString();

    WideString wide(static_cast<std::size_t>(needed), u'\0');
    const int converted = MultiByteToWideChar(CP_THREAD_ACP, kNoFlags, text, kNulTerminated, asWide(wide.data()), needed);
    if (converted <= 1) return WideString();
    wide.resize(static_cast<std::size_t>(converted) - 1);
    return wide;
}

}  // namespace plugreg
