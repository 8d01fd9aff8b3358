/*
 * Gives the header reader random access to a file on disk and keeps the Win32 status of what
 * failed. open takes the size once, and each read names its own offset.
 */
#include "ImageFile.h"

namespace plugreg::tool {

std::unique_ptr<ImageFile> ImageFile::open(const std::wstring& path, DWORD& error) {
    const HANDLE handle = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE) {
        error = GetLastError();
        return nullptr;
    }
    LARGE_INTEGER size{};
    // No ImageFile owns the handle yet, so this path closes it by hand, after the error is saved,
    // as CloseHandle may change it.
    if (!GetFileSizeEx(handle, &size)) {
        error = GetLastError();
        CloseHandle(handle);
        return nullptr;
    }
    error = ERROR_SUCCESS;
    return std::unique_ptr<ImageFile>(new ImageFile(handle, static_cast<std::uint64_t>(size.QuadPart)));
}

ImageFile::~ImageFile() { CloseHandle(handle_); }

// True only when the whole length was read; a short read goes on from where it stopped. The offset
// is split in two: 0x100000010 becomes OffsetHigh 1 and Offset 0x10.
bool ImageFile::read(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
    while (length > 0) {
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD got = 0;
        const DWORD asked = static_cast<DWORD>(length);
        if (!ReadFile(handle_, into, asked, &got, &at)) {
            readError_ = GetLastError();
            return false;
        }
        // The file shrank since its size was taken.
        if (got == 0) {
            readError_ = ERROR_HANDLE_EOF;
            return false;
        }
        offset += got;
        into += got;
        length -= got;
    }
    return true;
}

// The setting belongs to the thread, so the object must be destroyed on the thread that made it.
// When the call fails, disabled_ stays false and nothing is reverted.
NativeFileSystemView::NativeFileSystemView(bool wanted) {
    if (wanted) disabled_ = Wow64DisableWow64FsRedirection(&previous_) != FALSE;
}

NativeFileSystemView::~NativeFileSystemView() {
    if (disabled_) Wow64RevertWow64FsRedirection(previous_);
}

}  // namespace plugreg::tool
