/*
 * Predicts which file a DLL name from an import table resolves to for a host of a given machine
 * type, without loading anything. LoaderSearch::locate asks first whether the system supplies the
 * name, then looks in the plugin's folder, then in the system folders and PATH. LoaderEnvironment
 * holds what does not depend on the plugin: the folders, the known DLLs and a cache of earlier
 * answers. Each folder is probed by lookIn, which either settles the search or lets it go on,
 * collecting copies built for another machine so that a failed search can name them.
 */
#include "LoaderSearch.h"

#include <windows.h>

#include <algorithm>
#include <optional>

#include "Console.h"
#include "ImageFile.h"
#include "ToolText.h"
#include "registry/RegistryKey.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

namespace {

// Windows' own list, for a system whose registry has none (Wine keeps none).
// ntdll.dll is in every process before anything else.
const char* const kDefaultKnownDlls[] = {
    "ADVAPI32.DLL", "CLBCATQ.DLL", "COMBASE.DLL", "COMDLG32.DLL", "COML2.DLL",    "DIFXAPI.DLL", "GDI32.DLL",
    "GDIPLUS.DLL",  "IMAGEHLP.DLL", "IMM32.DLL",  "KERNEL32.DLL", "MSCTF.DLL",    "MSVCRT.DLL",  "NORMALIZ.DLL",
    "NSI.DLL",      "OLE32.DLL",   "OLEAUT32.DLL", "PSAPI.DLL",   "RPCRT4.DLL",   "SECHOST.DLL", "SETUPAPI.DLL",
    "SHCORE.DLL",   "SHELL32.DLL", "SHLWAPI.DLL", "USER32.DLL",   "WLDAP32.DLL",  "WS2_32.DLL"};

// On success these calls return the length without the terminating null; for a short buffer they
// return the size needed, so a length above MAX_PATH means the buffer holds no usable path.
// Failure gives an empty string, which the constructor leaves out of the search.
std::wstring folderFrom(UINT (WINAPI *query)(LPWSTR, UINT)) {
    wchar_t buffer[MAX_PATH + 1];
    const UINT length = query(buffer, MAX_PATH + 1);
    if (length == 0 || length > MAX_PATH) return std::wstring();
    return std::wstring(buffer, length);
}

// A lone separator stays, since stripping it would turn the root into an empty string. "C:\"
// becomes "C:", which works here because lookIn puts a separator back before the file name.
std::wstring withoutTrailingSeparators(std::wstring folder) {
    while (folder.size() > 1 && (folder.back() == L'\\' || folder.back() == L'/')) folder.pop_back();
    return folder;
}

std::vector<std::wstring> foldersOfPath() {
    const DWORD needed = GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (needed == 0) return {};
    std::wstring path(needed, L'\0');
    // The first call counts the terminating null and the second does not, so this resize also
    // drops the null from the string.
    path.resize(GetEnvironmentVariableW(L"PATH", path.data(), needed));
    std::vector<std::wstring> folders;
    std::size_t start = 0;
    // With no further semicolon, end is the string's size and start then moves one past it, which
    // ends the loop. "C:\a;;C:\b\" gives "C:\a" and "C:\b": the empty piece is dropped.
    while (start <= path.size()) {
        const std::size_t end = std::min(path.find(L';', start), path.size());
        std::wstring folder = path.substr(start, end - start);
        folder.erase(std::remove(folder.begin(), folder.end(), L'"'), folder.end());
        folder = withoutTrailingSeparators(folder);
        if (!folder.empty()) folders.push_back(folder);
        start = end + 1;
    }
    return folders;
}

std::set<std::string> knownDlls() {
    std::set<std::string> names{"NTDLL.DLL"};
    RegistryKey key;
    const CodeUnit* path = asCodeUnits(L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\KnownDLLs");
    // The 64-bit view is asked for explicitly, so a 32-bit build reads the same key. If the key
    // cannot be opened for whatever reason, the built-in list stands in.
    if (key.open(HKEY_LOCAL_MACHINE, path, KEY_QUERY_VALUE | KEY_WOW64_64KEY) != ERROR_SUCCESS) {
        names.insert(std::begin(kDefaultKnownDlls), std::end(kDefaultKnownDlls));
        return names;
    }
    for (DWORD index = 0;; ++index) {
        wchar_t name[256];
        wchar_t data[MAX_PATH + 1] = {};
        DWORD nameLength = 256;
        // One character of the zeroed buffer is held back, so the data stays terminated even if
        // the stored string has no null of its own.
        DWORD dataBytes = sizeof data - sizeof(wchar_t);
        DWORD type = REG_NONE;
        const LSTATUS status = RegEnumValueW(key.handle(), index, name, &nameLength, nullptr, &type,
                                             reinterpret_cast<BYTE*>(data), &dataBytes);
        // A value too big for the buffers is skipped; the loop's own increment moves on to the
        // next, so one odd entry does not cut the list short.
        if (status == ERROR_MORE_DATA) continue;
        if (status != ERROR_SUCCESS) break;
        const std::wstring valueName(name, nameLength);
        // DllDirectory and DllDirectory32 name folders, not DLLs.
        if (type != REG_SZ || _wcsnicmp(valueName.c_str(), L"DllDirectory", 12) == 0) continue;
        // The DLL's file name is the value's data, not the value's name. It is stored in upper
        // case because suppliedBySystem looks names up that way.
        std::string narrow = toUtf8(std::wstring(data, wcsnlen(data, MAX_PATH)));
        if (!narrow.empty()) names.insert(upperCaseDllName(narrow));
    }
    return names;
}

bool startsWithWord(const std::string& upper, const char* prefix) { return upper.rfind(prefix, 0) == 0; }

// The DLL name as the file system spells it: the import table holds ANSI bytes.
std::wstring wideDllName(const std::string& name) {
    const int length = MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), nullptr, 0);
    std::wstring text(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_ACP, 0, name.data(), static_cast<int>(name.size()), text.data(), length);
    return text;
}

// With nothing passed over the note stays empty, which locate relies on when it joins two notes.
LocatedDll notFound(const std::vector<std::string>& passedOver) {
    LocatedDll missing;
    for (std::size_t i = 0; i < passedOver.size(); ++i) {
        missing.note += (i == 0 ? "the loader passes over " : ", ") + passedOver[i];
    }
    return missing;
}

}  // namespace

std::wstring folderOf(const std::wstring& path) {
    const std::size_t separator = path.find_last_of(L"\\/");
    // The separator is kept in the cut so that "\a.dll" gives "\" and not an empty string; a bare
    // file name gives the current folder.
    return separator == std::wstring::npos ? std::wstring(L".") : withoutTrailingSeparators(path.substr(0, separator + 1));
}

bool isInside(const std::wstring& path, const std::wstring& folder) {
    if (folder.empty() || path.size() <= folder.size()) return false;
    // The character after the prefix must be a separator, or "C:\Windows.old\a.dll" would count as
    // inside "C:\Windows". The folder must therefore come without a trailing separator.
    const wchar_t after = path[folder.size()];
    return (after == L'\\' || after == L'/') &&
           CompareStringOrdinal(path.c_str(), static_cast<int>(folder.size()), folder.c_str(),
                                static_cast<int>(folder.size()), TRUE) == CSTR_EQUAL;
}

LoaderEnvironment::LoaderEnvironment(std::uint16_t hostMachine) : hostMachine_(hostMachine) {
    BOOL wow64 = FALSE;
    if (!IsWow64Process(GetCurrentProcess(), &wow64)) wow64 = FALSE;
    const bool system64 = sizeof(void*) == 8 || wow64;
    windowsFolder_ = withoutTrailingSeparators(folderFrom(GetWindowsDirectoryW));
    std::wstring systemFolder;
    if (hostMachine == kMachineX86) {
        // On 64-bit Windows the 32-bit system DLLs have a folder of their own, so an x86 host is
        // searched for there whatever the bitness of this tool.
        systemFolder = folderFrom(system64 ? GetSystemWow64DirectoryW : GetSystemDirectoryW);
    } else {
        systemFolder = folderFrom(GetSystemDirectoryW);
        // Only a 32-bit process on 64-bit Windows needs this: file system redirection would
        // otherwise show it the 32-bit files under the system folder's name.
        nativeView_ = wow64 != FALSE;
    }
    // Order matters, as the first folder that settles the name wins. The second test below drops
    // the bare "\System" left when the Windows folder is unknown.
    for (const std::wstring& folder : {withoutTrailingSeparators(systemFolder), windowsFolder_ + L"\\System", windowsFolder_}) {
        if (!folder.empty() && folder != L"\\System") systemFolders_.push_back(folder);
    }
    pathFolders_ = foldersOfPath();
    knownDlls_ = knownDlls();
}

bool LoaderEnvironment::suppliedBySystem(const std::string& dllName) const {
    const std::string upper = upperCaseDllName(dllName);
    if (startsWithWord(upper, "API-MS-WIN-") || startsWithWord(upper, "EXT-MS-")) return true;
    // An import may omit the extension, so "KERNEL32" is also tried as "KERNEL32.DLL".
    return knownDlls_.count(upper) != 0 || knownDlls_.count(upper + ".DLL") != 0;
}

// The answer is cached under the upper-case name, failures included, so it must not depend on the
// plugin. Nothing about the plugin's folder may enter the stored note.
LocatedDll LoaderEnvironment::locateBeyondPluginFolder(const std::string& dllName) {
    const std::string key = upperCaseDllName(dllName);
    const auto cached = beyondPluginFolder_.find(key);
    if (cached != beyondPluginFolder_.end()) return cached->second;
    std::vector<std::string> passedOver;
    std::optional<LocatedDll> located;
    for (const auto* folders : {&systemFolders_, &pathFolders_}) {
        for (auto folder = folders->begin(); !located && folder != folders->end(); ++folder) {
            located = lookIn(*folder, dllName, passedOver);
        }
    }
    if (!located) located = notFound(passedOver);
    return beyondPluginFolder_.emplace(key, *located).first->second;
}

// Returns nothing when the search should go on: no such file, a folder of that name, or an image
// for another machine. Any other file ends the search, even an unreadable or unusable one, with a
// note saying why.
std::optional<LocatedDll> LoaderEnvironment::lookIn(const std::wstring& folder, const std::string& dllName,
                                                    std::vector<std::string>& passedOver) const {
    const std::wstring path = folder + L"\\" + wideDllName(dllName);
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY)) return std::nullopt;
    LocatedDll located;
    located.location = toUtf8(path);
    DWORD error = ERROR_SUCCESS;
    const std::unique_ptr<ImageFile> file = ImageFile::open(path, error);
    if (!file) {
        located.note = located.location + " cannot be read (" + toUtf8(statusText(static_cast<Status>(error))) + ")";
        return located;
    }
    ImageFacts facts = readImage(*file);
    if (facts.outcome == ImageOutcome::Image && facts.machine != hostMachine_) {
        passedOver.push_back("an " + machineName(facts.machine) + " copy at " + located.location);
        return std::nullopt;
    }
    if (facts.outcome != ImageOutcome::Image || !facts.dll) {
        located.note = located.location + " is no usable DLL: " +
                       (facts.outcome == ImageOutcome::Image ? std::string("it is a program") : facts.problem);
        return located;
    }
    // Decided by place, not by name: a DLL under the Windows folder counts as supplied even if it
    // is not a known DLL.
    located.kind = isInside(path, windowsFolder_) ? LocatedDll::Kind::Supplied : LocatedDll::Kind::Found;
    located.facts = std::move(facts);
    return located;
}

LocatedDll LoaderSearch::locate(const std::string& dllName) {
    // Asked before any folder, so a copy of a known DLL beside the plugin is not considered.
    if (environment_.suppliedBySystem(dllName)) {
        LocatedDll supplied;
        supplied.kind = LocatedDll::Kind::Supplied;
        return supplied;
    }
    // Stays in scope to the end of the function, so it covers both the plugin's folder and the
    // shared search.
    const NativeFileSystemView view(environment_.nativeView());
    std::vector<std::string> passedOver;
    if (std::optional<LocatedDll> beside = environment_.lookIn(pluginFolder_, dllName, passedOver)) return *beside;
    // The rest of the search is the same for every plugin.
    LocatedDll beyond = environment_.locateBeyondPluginFolder(dllName);
    if (beyond.kind == LocatedDll::Kind::Missing && !passedOver.empty()) {
        // Puts the plugin folder's passed-over copies before the shared note. beyond is a copy, so
        // the cached entry keeps its plugin-free text.
        beyond.note = notFound(passedOver).note + (beyond.note.empty() ? "" : "; " + beyond.note);
    }
    return beyond;
}

}  // namespace plugreg::tool
