/*
 * Reads and writes whole files through Win32 handles that close themselves. A write makes the path
 * full, fills a temporary file in the same folder, closes it and renames it over the target; the
 * destructors clean up whenever a step returns early. whyNoPlaceForFile resolves the path in the
 * same way but changes nothing, so a command can turn down a bad target before it does any work.
 */
#include "FileText.h"

#include <windows.h>

#include <algorithm>

#include "ToolText.h"
#include "core/PluginKeyName.h"

namespace plugreg::tool {

namespace {

// Owns the handle, and is not copied because two owners would close it twice. CreateFileW reports
// failure as INVALID_HANDLE_VALUE, not as null, hence the test in valid().
class FileHandle {
public:
    explicit FileHandle(HANDLE handle) noexcept : handle_(handle) {}
    ~FileHandle() {
        if (valid()) CloseHandle(handle_);
    }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;

    bool valid() const noexcept { return handle_ != INVALID_HANDLE_VALUE; }
    HANDLE get() const noexcept { return handle_; }

private:
    HANDLE handle_;
};

// The most handed to one WriteFile call, which keeps the length within a DWORD however long the
// content is.
constexpr DWORD kStepBytes = 1 << 20;

}  // namespace

Status readWholeFile(const std::wstring& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return static_cast<Status>(GetLastError());
    // The size is a first guess only: the file may grow while it is read.
    LARGE_INTEGER size{};
    // When the size cannot be had it stays 0 and reading goes on; the check in the loop still
    // keeps the limit.
    if (GetFileSizeEx(file.get(), &size) && static_cast<ULONGLONG>(size.QuadPart) > maxBytes) {
        return ERROR_FILE_TOO_LARGE;
    }
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return static_cast<Status>(GetLastError());
        // A successful read of no bytes is the end of the file.
        if (read == 0) return ERROR_SUCCESS;
        // Compares with the room left, which cannot wrap because bytes never holds more than
        // maxBytes. With a limit of 100 and 90 bytes held, 10 more fit and 11 are refused.
        if (read > maxBytes - bytes.size()) {
            bytes.clear();
            return ERROR_FILE_TOO_LARGE;
        }
        bytes.append(buffer, read);
    }
}

namespace {

// The folder of `path` once made full: "C:\x" for "C:\x\f.json".
std::wstring folderOf(const std::wstring& full) {
    // The separator is kept, so "C:\f.json" gives "C:\"; a bare "C:" would mean the current folder
    // of that drive.
    const std::size_t separator = full.find_last_of(L"\\/");
    return separator == std::wstring::npos ? std::wstring(L".") : full.substr(0, separator + 1);
}

// The first call returns the size with the terminating null, the second the length without it, so
// a length below needed means success. When either call fails, the path is used as it was given.
std::wstring fullPathOf(const std::wstring& path) {
    const DWORD needed = GetFullPathNameW(path.c_str(), 0, nullptr, nullptr);
    if (needed == 0) return path;
    std::wstring full(needed, L'\0');
    const DWORD length = GetFullPathNameW(path.c_str(), needed, full.data(), nullptr);
    if (length == 0 || length >= needed) return path;
    full.resize(length);
    return full;
}

// A temporary file beside the target, removed when it goes unless kept.
class TemporaryFile {
public:
    explicit TemporaryFile(const std::wstring& folder) {
        wchar_t name[MAX_PATH + 1] = {};
        // GetTempFileNameW takes no folder longer than MAX_PATH - 14. The 0 makes it pick a free
        // name and create the empty file, which writeWholeFile then opens with TRUNCATE_EXISTING.
        // An empty path_ means that there is no file.
        if (folder.size() < MAX_PATH - 14 && GetTempFileNameW(folder.c_str(), L"prg", 0, name) != 0) path_ = name;
    }
    ~TemporaryFile() {
        if (!path_.empty()) DeleteFileW(path_.c_str());
    }
    TemporaryFile(const TemporaryFile&) = delete;
    TemporaryFile& operator=(const TemporaryFile&) = delete;

    const std::wstring& path() const noexcept { return path_; }
    // To be called once the file has its final name; the destructor then has nothing to delete.
    void moved() noexcept { path_.clear(); }

private:
    std::wstring path_;
};

Status writeAll(HANDLE file, const std::string& bytes) {
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kStepBytes));
        DWORD written = 0;
        if (!WriteFile(file, bytes.data() + done, chunk, &written, nullptr)) return static_cast<Status>(GetLastError());
        // Without this, a write that succeeds but takes no bytes would repeat forever.
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    // Flushed before the caller renames the file, so that the target's name does not come to stand
    // for content not yet on the disk.
    return FlushFileBuffers(file) ? ERROR_SUCCESS : static_cast<Status>(GetLastError());
}

}  // namespace

Status writeWholeFile(const std::wstring& path, const std::string& bytes, Existing existing) {
    const std::wstring full = fullPathOf(path);
    TemporaryFile temporary(folderOf(full));
    if (temporary.path().empty()) return static_cast<Status>(GetLastError());
    {
        // The handle shares nothing, so the file can be neither renamed nor deleted while it is
        // open. The block closes it before the move, and on an early return it closes before the
        // temporary file's destructor runs.
        const FileHandle file(CreateFileW(temporary.path().c_str(), GENERIC_WRITE, 0, nullptr, TRUNCATE_EXISTING,
                                          FILE_ATTRIBUTE_NORMAL, nullptr));
        if (!file.valid()) return static_cast<Status>(GetLastError());
        const Status written = writeAll(file.get(), bytes);
        if (written != ERROR_SUCCESS) return written;
    }
    const DWORD flags = MOVEFILE_WRITE_THROUGH | (existing == Existing::Replace ? MOVEFILE_REPLACE_EXISTING : 0);
    if (!MoveFileExW(temporary.path().c_str(), full.c_str(), flags)) return static_cast<Status>(GetLastError());
    temporary.moved();
    return ERROR_SUCCESS;
}

std::wstring whyNoPlaceForFile(const std::wstring& path) {
    if (path.empty()) return L"no file name was given";
    const std::wstring full = fullPathOf(path);
    const std::size_t separator = full.find_last_of(L"\\/");
    const std::wstring name = separator == std::wstring::npos ? full : full.substr(separator + 1);
    if (name.empty()) return inQuotes(path) + L" names a folder (it ends in a separator), not a file";
    // Asked before the attributes and the folder, which mean little for a device: "NUL" is made
    // full as "\\.\NUL", and its last part is still NUL.
    if (isDeviceName(codeUnits(name))) {
        return inQuotes(path) + L" names a device (" + name + L"), not a file: Windows never opens a file of that name";
    }
    const DWORD attributes = GetFileAttributesW(full.c_str());
    // INVALID_FILE_ATTRIBUTES has every bit set, the directory bit too, so it is ruled out first.
    // A target that does not exist yet is fine here.
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
        return inQuotes(path) + L" is a folder; give the name of a file in it";
    }
    const std::wstring folder = folderOf(full);
    const DWORD folderAttributes = GetFileAttributesW(folder.c_str());
    if (folderAttributes == INVALID_FILE_ATTRIBUTES) return L"the folder " + inQuotes(folder) + L" does not exist";
    if (!(folderAttributes & FILE_ATTRIBUTE_DIRECTORY)) return inQuotes(folder) + L" is a file, not a folder";
    return std::wstring();
}

}  // namespace plugreg::tool
