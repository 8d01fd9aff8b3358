/*
 * Builds a minimal PE image in memory from an ImageSpec and returns its bytes in file layout.
 * Headers fill the first 0x200 bytes, and a single section of 0x400 bytes follows with import
 * descriptors, delay-load descriptors and the DLL names they point to. The offset helpers and
 * constants are shared by the builder and its callers, so a caller can find a field in the result
 * and overwrite it with the put functions. Those write little-endian and expect the target to lie
 * inside the buffer. A changed layout constant therefore moves both the image and the places that
 * callers patch.
 */
#pragma once
// Small PE images made byte by byte, with the offsets of their fields, so that
// a test can break exactly one thing in them.

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace testimage {

struct ImageSpec {
    // Written as given and not derived from pe32Plus, so a consistent 64-bit image needs both
    // fields set.
    std::uint16_t machine = 0x014c;
    bool pe32Plus = false;
    std::uint16_t characteristics = 0x2102;  // executable, 32-bit words, DLL
    std::vector<std::string> imports;
    std::vector<std::string> delayImports;
    bool delayNamesAsAddresses = false;  // the old delay-load form: names as addresses
};

// Where the fields of an image made by build() lie.
inline constexpr std::size_t kPeOffset = 0x40;
// The 4 bytes skipped are the "PE\0\0" signature.
inline constexpr std::size_t kFileHeader = kPeOffset + 4;
inline constexpr std::size_t kOptionalHeader = kFileHeader + 20;
inline constexpr std::uint32_t kSectionRva = 0x1000;
inline constexpr std::uint32_t kSectionRaw = 0x200;
inline constexpr std::uint32_t kSectionSize = 0x400;
inline constexpr std::uint64_t kImageBase = 0x10000000;

// Both sizes include 16 data directories of 8 bytes: 96 + 128 = 224 for PE32 and 112 + 128 = 240
// for PE32+.
inline std::size_t optionalSize(const ImageSpec& spec) { return spec.pe32Plus ? 240 : 224; }
inline std::size_t directoriesAt(const ImageSpec& spec) { return kOptionalHeader + (spec.pe32Plus ? 112 : 96); }
inline std::size_t sectionTable(const ImageSpec& spec) { return kOptionalHeader + optionalSize(spec); }
// The file offset of the first import descriptor.
inline std::size_t importTable() { return kSectionRaw; }

inline void put16(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint16_t value) {
    bytes[at] = static_cast<std::uint8_t>(value);
    bytes[at + 1] = static_cast<std::uint8_t>(value >> 8);
}
inline void put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint32_t value) {
    for (int i = 0; i < 4; ++i) bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
}
inline void put64(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value) {
    put32(bytes, at, static_cast<std::uint32_t>(value));
    put32(bytes, at + 4, static_cast<std::uint32_t>(value >> 32));
}

// One section at kSectionRva holding the import descriptors, the delay-load
// descriptors after them, then the names.
inline std::vector<std::uint8_t> build(const ImageSpec& spec) {
    // Everything starts as zero, and the builder relies on it: the empty descriptor that ends each
    // table is never written, just left room for. Descriptors and names must together fit in the
    // section's 0x400 bytes.
    std::vector<std::uint8_t> bytes(kSectionRaw + kSectionSize, 0);
    bytes[0] = 'M';
    bytes[1] = 'Z';
    put32(bytes, 0x3c, kPeOffset);
    std::memcpy(bytes.data() + kPeOffset, "PE\0\0", 4);
    put16(bytes, kFileHeader, spec.machine);
    put16(bytes, kFileHeader + 2, 1);
    put16(bytes, kFileHeader + 16, static_cast<std::uint16_t>(optionalSize(spec)));
    put16(bytes, kFileHeader + 18, spec.characteristics);
    put16(bytes, kOptionalHeader, spec.pe32Plus ? 0x20b : 0x10b);
    // PE32+ has an 8-byte image base at offset 24; PE32 has a 4-byte one at 28.
    if (spec.pe32Plus) {
        put64(bytes, kOptionalHeader + 24, kImageBase);
    } else {
        put32(bytes, kOptionalHeader + 28, static_cast<std::uint32_t>(kImageBase));
    }
    put32(bytes, kOptionalHeader + 32, 0x1000);
    put32(bytes, kOptionalHeader + 36, 0x200);
    put32(bytes, kOptionalHeader + 56, kSectionRva + kSectionSize);
    put32(bytes, kOptionalHeader + 60, kSectionRaw);
    // The number of directories is the last field before the directories, so it is found by
    // stepping back 4 bytes in either format.
    put32(bytes, directoriesAt(spec) - 4, 16);

    const std::size_t table = sectionTable(spec);
    std::memcpy(bytes.data() + table, ".idata", 6);
    put32(bytes, table + 8, kSectionSize);
    put32(bytes, table + 12, kSectionRva);
    put32(bytes, table + 16, kSectionSize);
    put32(bytes, table + 20, kSectionRaw);

    const std::uint32_t imports = kSectionRva;
    // The +1 leaves room for the terminating descriptor. With one import and no delay import,
    // delays is 0x1000 + 40 = 0x1028 and names is 0x1028 + 32 = 0x1048.
    const std::uint32_t delays = imports + static_cast<std::uint32_t>((spec.imports.size() + 1) * 20);
    std::uint32_t names = delays + static_cast<std::uint32_t>((spec.delayImports.size() + 1) * 32);
    // Turns a section address into a file offset: 0x1028 becomes 0x228.
    auto raw = [](std::uint32_t rva) { return rva - kSectionRva + kSectionRaw; };
    // Appends the name with its NUL, moves the cursor past it and returns the address where it
    // starts.
    auto addName = [&](const std::string& name) {
        const std::uint32_t at = names;
        std::memcpy(bytes.data() + raw(at), name.c_str(), name.size() + 1);
        names += static_cast<std::uint32_t>(name.size() + 1);
        return at;
    };
    // Imports are directory 1, hence offset 8. Without imports the entry stays zero, which means
    // the image has no such table.
    if (!spec.imports.empty()) {
        put32(bytes, directoriesAt(spec) + 8, imports);
        put32(bytes, directoriesAt(spec) + 12, static_cast<std::uint32_t>((spec.imports.size() + 1) * 20));
    }
    for (std::size_t i = 0; i < spec.imports.size(); ++i) {
        const std::size_t at = raw(imports) + i * 20;
        put32(bytes, at + 12, addName(spec.imports[i]));
        put32(bytes, at + 16, kSectionRva + kSectionSize - 8);  // an address table, never read
    }
    if (!spec.delayImports.empty()) {
        // Delay-load imports are directory 13, at 13 * 8 = 104 bytes.
        put32(bytes, directoriesAt(spec) + 13 * 8, delays);
        put32(bytes, directoriesAt(spec) + 13 * 8 + 4, static_cast<std::uint32_t>((spec.delayImports.size() + 1) * 32));
    }
    for (std::size_t i = 0; i < spec.delayImports.size(); ++i) {
        const std::size_t at = raw(delays) + i * 32;
        const std::uint32_t name = addName(spec.delayImports[i]);
        put32(bytes, at, spec.delayNamesAsAddresses ? 0 : 1);
        // In the old form the image base is added: a name at 0x1048 is stored as 0x10001048, and
        // the zero attribute above tells a reader to take the base off again.
        put32(bytes, at + 4, spec.delayNamesAsAddresses ? static_cast<std::uint32_t>(kImageBase) + name : name);
    }
    return bytes;
}

}  // namespace testimage
