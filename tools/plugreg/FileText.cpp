#include "FileText.h"

#include <windows.h>

#include <algorithm>

namespace plugreg::tool {

namespace {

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

constexpr DWORD kStepBytes = 1 << 20;

}  // namespace

Status readWholeFile(const std::wstring& path, std::string& bytes, std::size_t maxBytes) {
    bytes.clear();
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                      FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file.valid()) return static_cast<Status>(GetLastError());
    // The size is a first guess only: the file may grow while it is read.
    LARGE_INTEGER size{};
    if (GetFileSizeEx(file.get(), &size) && static_cast<ULONGLONG>(size.QuadPart) > maxBytes) {
        return ERROR_FILE_TOO_LARGE;
    }
    bytes.reserve(static_cast<std::size_t>(size.QuadPart));
    char buffer[64 * 1024];
    for (;;) {
        DWORD read = 0;
        if (!ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr)) return static_cast<Status>(GetLastError());
        if (read == 0) return ERROR_SUCCESS;
        if (read > maxBytes - bytes.size()) {
            bytes.clear();
            return ERROR_FILE_TOO_LARGE;
        }
        bytes.append(buffer, read);
    }
}

Status writeWholeFile(const std::wstring& path, const std::string& bytes) {
    const FileHandle file(CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL,
                                      nullptr));
    if (!file.valid()) return static_cast<Status>(GetLastError());
    std::size_t done = 0;
    while (done < bytes.size()) {
        const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size() - done, kStepBytes));
        DWORD written = 0;
        if (!WriteFile(file.get(), bytes.data() + done, chunk, &written, nullptr)) {
            return static_cast<Status>(GetLastError());
        }
        if (written == 0) return ERROR_WRITE_FAULT;
        done += written;
    }
    return FlushFileBuffers(file.get()) ? ERROR_SUCCESS : static_cast<Status>(GetLastError());
}

}  // namespace plugreg::tool
