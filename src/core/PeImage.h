#pragma once
// What a Windows image file says about itself, read from its headers and its
// import tables alone: whether it is a PE image at all, its machine, whether it
// is a DLL, and the DLLs it imports. The file is never loaded; every offset and
// size in it is checked before it is used, and at most kMaxImageBytesRead bytes
// are read, so a hostile or broken file gives a finding, never a crash or a hang.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace plugreg {

inline constexpr std::uint16_t kMachineX86 = 0x014c;
inline constexpr std::uint16_t kMachineX64 = 0x8664;
inline constexpr std::uint16_t kMachineArm = 0x01c0;
inline constexpr std::uint16_t kMachineArmThumb2 = 0x01c4;
inline constexpr std::uint16_t kMachineArm64 = 0xaa64;
inline constexpr std::uint16_t kMachineArm64EC = 0xa641;
inline constexpr std::uint16_t kMachineIa64 = 0x0200;

// Bounds of the reading: bytes in all, DLLs per import table, a DLL name's length.
inline constexpr std::uint64_t kMaxImageBytesRead = 256 * 1024;
inline constexpr std::size_t kMaxImportedDlls = 1024;
inline constexpr std::size_t kMaxDllNameBytes = 256;
// Windows loads no image with more sections than this.
inline constexpr std::size_t kMaxSections = 96;

// Where an image's bytes come from: a file, or a buffer in memory.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::uint64_t size() const = 0;
    // Reads exactly `length` bytes at `offset`; the reader asks only for bytes
    // inside size(). False when the read fails.
    virtual bool read(std::uint64_t offset, std::uint8_t* into, std::size_t length) = 0;
};

class BufferSource final : public ByteSource {
public:
    BufferSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    std::uint64_t size() const override { return size_; }
    bool read(std::uint64_t offset, std::uint8_t* into, std::size_t length) override;

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

enum class ImageOutcome {
    Image,      // a PE image whose headers and import tables hold together
    NotPe,      // no Windows image at all: too short, no MZ or PE signature
    Malformed,  // a PE image whose headers or import tables are broken or truncated
    ReadFailed  // the source failed to read
};

struct ImageFacts {
    ImageOutcome outcome = ImageOutcome::NotPe;
    std::string problem;  // for NotPe and Malformed: what was found, as words
    std::uint16_t machine = 0;
    bool dll = false;        // the DLL flag of the file header
    bool pe32Plus = false;   // a 64-bit optional header
    std::vector<std::string> imports;       // DLL names, in the table's order, each once
    std::vector<std::string> delayImports;  // delay-loaded DLL names, likewise
    std::uint64_t bytesRead = 0;
};

ImageFacts readImage(ByteSource& source);

// "x86", "x64", "ARM64" and the like; "machine 0x1234" for others.
std::string machineName(std::uint16_t machine);

// Whether two DLL names name the same module (ASCII letters without case, as
// the loader compares the names of the import table).
bool sameDllName(const std::string& a, const std::string& b);
std::string upperCaseDllName(const std::string& name);

}  // namespace plugreg
