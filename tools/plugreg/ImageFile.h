#pragma once
// A plugin's file opened for reading its headers, shared with every other
// reader, writer and deleter, so that a running installer or host is not
// disturbed. Nothing in it is loaded or run.

#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/PeImage.h"

namespace plugreg::tool {

class ImageFile final : public ByteSource {
public:
    // The file open for reading, or nothing with `error` set to the platform's status.
    static std::unique_ptr<ImageFile> open(const std::wstring& path, DWORD& error);
    ~ImageFile() override;
    ImageFile(const ImageFile&) = delete;
    ImageFile& operator=(const ImageFile&) = delete;

    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override;
    // The status of the last read that failed.
    DWORD readError() const { return readError_; }

private:
    ImageFile(HANDLE handle, std::uint64_t size) : handle_(handle), size_(size) {}

    HANDLE handle_;
    std::uint64_t size_;
    DWORD readError_ = ERROR_SUCCESS;
};

// While it lives, this thread sees the 64-bit system folder under its own
// name (a 32-bit process on 64-bit Windows sees SysWOW64 there otherwise).
class NativeFileSystemView {
public:
    explicit NativeFileSystemView(bool wanted);
    ~NativeFileSystemView();
    NativeFileSystemView(const NativeFileSystemView&) = delete;
    NativeFileSystemView& operator=(const NativeFileSystemView&) = delete;

private:
    bool disabled_ = false;
    void* previous_ = nullptr;
};

}  // namespace plugreg::tool
