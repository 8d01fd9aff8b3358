/*
 * Writes the current plugin set to a new time-stamped file in a per-user folder, then deletes the
 * oldest files beyond the number kept. saveBackup renders the set once, then tries names until one
 * is free. Older backups go only after the new one is written, so a failed save costs none of
 * them. Each failure comes back as text in problem, with path left empty.
 */
#include "Backup.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "ExportedSet.h"
#include "FileText.h"
#include "PluginFile.h"
#include "ToolText.h"

namespace plugreg::tool {

namespace {

std::wstring environmentVariable(const wchar_t* name) {
    // Asked without a buffer, the call returns the size with the terminating null; the second call
    // returns the length without it. A value of 5 characters gives 6, then 5.
    const DWORD needed = GetEnvironmentVariableW(name, nullptr, 0);
    if (needed == 0) return std::wstring();
    std::wstring value(needed, L'\0');
    const DWORD length = GetEnvironmentVariableW(name, value.data(), needed);
    // A length that reaches the buffer size means the value grew between the two calls; it then
    // counts as unset.
    if (length == 0 || length >= needed) return std::wstring();
    value.resize(length);
    return value;
}

// Creates the folder unless it is there; false with the reason when neither.
bool folderIsThere(const std::wstring& folder, Status& status) {
    if (CreateDirectoryW(folder.c_str(), nullptr)) return true;
    status = static_cast<Status>(GetLastError());
    if (status != ERROR_ALREADY_EXISTS) return false;
    // The name is taken, perhaps by a plain file, in which nothing could be saved.
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    status = ERROR_DIRECTORY;
    return false;
}

// plugins-20261223T190501.123Z.json: names that sort as the times they carry.
std::wstring backupName() {
    SYSTEMTIME now{};
    GetSystemTime(&now);
    wchar_t name[64];
    // Zero-padded fields of fixed width make text order time order; unpadded, hour 9 would sort
    // after hour 10.
    swprintf(name, 64, L"plugins-%04u%02u%02uT%02u%02u%02u.%03uZ.json", now.wYear, now.wMonth, now.wDay, now.wHour,
             now.wMinute, now.wSecond, now.wMilliseconds);
    return name;
}

// Removes all but the newest kBackupsKept backups; a file that will not go stays.
void pruneBackups(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW found{};
    const HANDLE search = FindFirstFileW((folder + L"\\plugins-*.json").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.emplace_back(found.cFileName);
    } while (FindNextFileW(search, &found));
    FindClose(search);
    if (names.size() <= kBackupsKept) return;
    std::sort(names.begin(), names.end());
    // The oldest come first after the sort: of 12 names, those at 0 and 1 go.
    for (std::size_t i = 0; i + kBackupsKept < names.size(); ++i) DeleteFileW((folder + L"\\" + names[i]).c_str());
}

}  // namespace

SavedBackup saveBackup() {
    SavedBackup saved;
    const std::wstring base = environmentVariable(L"LOCALAPPDATA");
    if (base.empty()) {
        saved.problem = L"the environment variable LOCALAPPDATA, which names its folder, is not set";
        return saved;
    }
    std::wstring folder = base;
    for (const wchar_t* part : {L"\\PluginRegistry", L"\\backups"}) {
        folder += part;
        Status status = ERROR_SUCCESS;
        if (!folderIsThere(folder, status)) {
            saved.problem = L"the folder " + inQuotes(folder) + L" cannot be made (" + statusText(status) + L")";
            return saved;
        }
    }
    const ExportedSet set = exportCurrentSet();
    const std::string text = renderPluginFile(set.entries);
    // Two imports within one millisecond: the second waits for a name of its own.
    for (int attempt = 0; attempt < 50; ++attempt) {
        const std::wstring path = folder + L"\\" + backupName();
        const Status written = writeWholeFile(path, text, Existing::Keep);
        if (written == ERROR_SUCCESS) {
            // Keys that no file can hold stay as they are, whatever the import does.
            for (const std::wstring& note : set.leftOut) {
                // Relies on each note starting with "left out", whose 8 characters are cut off;
                // the space after them stays.
                warn(L"the backup lacks" + note.substr(std::wstring(L"left out").size()));
            }
            saved.path = path;
            pruneBackups(folder);
            return saved;
        }
        if (written != ERROR_ALREADY_EXISTS && written != ERROR_FILE_EXISTS) {
            saved.problem = inQuotes(path) + L" cannot be written (" + statusText(written) + L")";
            return saved;
        }
        // Lets the clock move on, as the name changes only with the millisecond.
        Sleep(1);
    }
    saved.problem = L"no new file name in " + inQuotes(folder) + L" was free";
    return saved;
}

}  // namespace plugreg::tool
