/*
 * Turns the bytes behind a ByteSource into an ImageFacts: what kind of file it is, its machine and
 * width, and the DLLs it imports at once or on delay. A Reader does the work in a fixed order,
 * headers first, because the import walks need the section list, image base and directory
 * addresses that the headers leave in its members. File bytes come in through one budgeted fetch,
 * after the callers have checked offsets against the file size. A check that fails throws a Stop,
 * which run() catches and turns into an outcome and a problem text. The DLL-name helpers at the
 * end compare without regard to ASCII case.
 */
#include "PeImage.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>

namespace plugreg {

namespace {

// Layout of the headers (offsets in bytes from the start of each structure).
constexpr std::size_t kDosHeaderSize = 64;
// The four bytes here end exactly at the DOS header's 64, so a file that long can be asked for its
// PE offset.
constexpr std::size_t kPeHeaderOffsetField = 0x3c;
constexpr std::size_t kFileHeaderSize = 20;  // after the 4-byte "PE\0\0"
constexpr std::uint16_t kFlagExecutableImage = 0x0002;
constexpr std::uint16_t kFlagDll = 0x2000;
constexpr std::uint16_t kMagicPe32 = 0x10b;
constexpr std::uint16_t kMagicPe32Plus = 0x20b;
constexpr std::size_t kSectionHeaderSize = 40;
constexpr std::size_t kImportDescriptorSize = 20;
constexpr std::size_t kDelayDescriptorSize = 32;
constexpr std::size_t kImportDirectory = 1;
constexpr std::size_t kDelayImportDirectory = 13;
constexpr std::size_t kMaxDirectories = 16;
// Enough of the optional header for every field read here, and its directories.
constexpr std::size_t kOptionalHeaderRead = 112 + kMaxDirectories * 8;
// A first read of a DLL name; a longer one is read again up to kMaxDllNameBytes.
constexpr std::size_t kShortNameRead = 64;

// Put together byte by byte, low byte first, so neither alignment nor the host's byte order
// matters: 4d 5a gives 0x5a4d. The caller vouches that the bytes exist; the same holds for u32 and
// u64.
std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
    // Widened to unsigned before the shift: a top byte of 0x80 or more would otherwise shift into
    // the sign bit of an int.
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t u64(const std::uint8_t* p) { return u32(p) | (static_cast<std::uint64_t>(u32(p + 4)) << 32); }

std::string hex(std::uint64_t value) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    // The body runs at least once, so 0 gives "0x0". Digits come out lowest first and go in at the
    // front: 0x1f yields "f", then "1f".
    do {
        text.insert(text.begin(), digits[value & 0xf]);
        value >>= 4;
    } while (value != 0);
    return "0x" + text;
}

// The reading stops here, with the outcome and the words for what was found.
struct Stop {
    ImageOutcome outcome;
    std::string problem;
};

// The header checks use this outcome up to and including the PE signature, and malformed once the
// signature has matched.
Stop notPe(std::string problem) { return Stop{ImageOutcome::NotPe, std::move(problem)}; }
Stop malformed(std::string problem) { return Stop{ImageOutcome::Malformed, std::move(problem)}; }

bool startsWith(const std::vector<std::uint8_t>& bytes, const char* prefix, std::size_t length) {
    // The length is passed in because a prefix may hold NULs, as "PE\0\0" does. Fewer bytes than
    // the prefix count as no match and are not compared.
    return bytes.size() >= length && std::memcmp(bytes.data(), prefix, length) == 0;
}

// What a file without the MZ signature is, as far as its first bytes tell.
std::string whatInsteadOfAnImage(const std::vector<std::uint8_t>& head, std::uint64_t size) {
    const std::string bytes = " (" + std::to_string(size) + (size == 1 ? " byte)" : " bytes)");
    // Has to come before the text test, which an empty head would pass because all_of is true for
    // no bytes.
    if (size == 0) return "an empty file";
    if (startsWith(head, "PK\x03\x04", 4)) return "a ZIP archive, not a Windows image" + bytes;
    if (startsWith(head, "MSCF", 4)) return "a cabinet archive, not a Windows image" + bytes;
    if (startsWith(head, "Rar!", 4)) return "a RAR archive, not a Windows image" + bytes;
    if (startsWith(head, "7z\xbc\xaf", 4)) return "a 7-Zip archive, not a Windows image" + bytes;
    // The literal is split because a hex escape takes in every hex digit after it, and the E of
    // ELF is one.
    if (startsWith(head, "\x7f" "ELF", 4)) return "an ELF (Linux) binary, not a Windows image" + bytes;
    if (startsWith(head, "%PDF", 4)) return "a PDF document, not a Windows image" + bytes;
    // Judges only the bytes already read. Those from 0x80 up pass, so UTF-8 counts as text; a NUL
    // or another control byte does not, which rules out ASCII text stored as UTF-16.
    const bool text = std::all_of(head.begin(), head.end(), [](std::uint8_t byte) {
        return byte >= 0x20 || byte == '\t' || byte == '\n' || byte == '\r';
    });
    if (text) return "a text file, not a Windows image" + bytes;
    return "no MZ signature: not a Windows image" + bytes;
}

// What it takes to map an RVA to a file offset. The mapping goes by the size of the data in the
// file, so an address past that data has no offset.
struct Section {
    std::uint32_t virtualAddress;
    std::uint32_t rawSize;
    std::uint32_t rawOffset;
};

// Serves one reading: the byte count, sections and facts build up in its members and are not
// reset. It holds the source by reference, so the source must outlive it.
class Reader {
public:
    explicit Reader(ByteSource& source) : source_(source), size_(source.size()) {}

    ImageFacts run() {
        try {
            readHeaders();
            // Set before the imports are read, so that a Stop raised there can still replace it.
            facts_.outcome = ImageOutcome::Image;
            readImports();
            readDelayImports();
        } catch (const Stop& stop) {
            facts_.outcome = stop.outcome;
            facts_.problem = stop.problem;
            // A partly read list could pass for a complete one, so both are emptied. The machine,
            // the DLL flag and the width stay as far as they were read.
            facts_.imports.clear();
            facts_.delayImports.clear();
        }
        facts_.bytesRead = bytesRead_;
        return facts_;
    }

private:
    // Whether [offset, offset + length) lies inside the file, without overflow.
    bool inFile(std::uint64_t offset, std::uint64_t length) const { return offset <= size_ && length <= size_ - offset; }

    // Reads bytes that lie inside the file, within the budget.
    std::vector<std::uint8_t> fetch(std::uint64_t offset, std::size_t length) {
        // Since this test comes before every addition to bytesRead_, the count cannot pass the
        // limit and the subtraction cannot wrap. It also comes before the allocation, so a huge
        // claimed length costs no memory.
        if (length > kMaxImageBytesRead - bytesRead_) {
            throw malformed("its headers and import tables are larger than plugreg reads (" +
                            std::to_string(kMaxImageBytesRead / 1024) + " KB)");
        }
        std::vector<std::uint8_t> bytes(length);
        bytesRead_ += length;
        // A length of zero, from an empty file or a section count of 0, does not reach the source.
        if (length > 0 && !source_.read(offset, bytes.data(), length)) throw Stop{ImageOutcome::ReadFailed, "the file could not be read"};
        return bytes;
    }

    void readHeaders() {
        // Up to 512 bytes cover the DOS header and leave enough to tell what a file without MZ
        // might be.
        const std::vector<std::uint8_t> head = fetch(0, static_cast<std::size_t>(std::min<std::uint64_t>(size_, 512)));
        if (!startsWith(head, "MZ", 2)) throw notPe(whatInsteadOfAnImage(head, size_));
        // Past this point head holds at least 64 bytes, which the read of the PE offset below
        // relies on.
        if (size_ < kDosHeaderSize) {
            throw notPe("a file of " + std::to_string(size_) + " bytes that starts with MZ: too short for a Windows image");
        }
        const std::uint32_t peOffset = u32(head.data() + kPeHeaderOffsetField);
        if (!inFile(peOffset, 4)) {
            throw notPe("an MZ file (an MS-DOS program?) whose PE header offset " + hex(peOffset) +
                        " lies past its end (" + std::to_string(size_) + " bytes)");
        }
        const std::vector<std::uint8_t> signature = fetch(peOffset, 4);
        // All four bytes must match, the two NULs included; the older formats below are told apart
        // by two letters alone.
        if (!startsWith(signature, "PE\0\0", 4)) {
            if (startsWith(signature, "NE", 2)) throw notPe("a 16-bit Windows program (NE), not a 32- or 64-bit image");
            if (startsWith(signature, "LE", 2) || startsWith(signature, "LX", 2)) {
                throw notPe("a VxD or OS/2 program (LE/LX), not a Windows image");
            }
            throw notPe("an MZ file without a PE signature (an MS-DOS program?), not a Windows image");
        }
        // Widened to 64 bits first, so an offset near the top of the 32-bit range does not wrap to
        // the start of the file.
        const std::uint64_t fileHeaderOffset = std::uint64_t{peOffset} + 4;
        if (!inFile(fileHeaderOffset, kFileHeaderSize)) throw malformed("the file ends inside its PE file header");
        const std::vector<std::uint8_t> fileHeader = fetch(fileHeaderOffset, kFileHeaderSize);
        facts_.machine = u16(fileHeader.data());
        const std::size_t sectionCount = u16(fileHeader.data() + 2);
        const std::size_t optionalSize = u16(fileHeader.data() + 16);
        const std::uint16_t characteristics = u16(fileHeader.data() + 18);
        facts_.dll = (characteristics & kFlagDll) != 0;
        if ((characteristics & kFlagExecutableImage) == 0) {
            throw malformed("its file header does not mark it executable (an object file, or a failed link)");
        }

        const std::uint64_t optionalOffset = fileHeaderOffset + kFileHeaderSize;
        // Two bytes are the least that readOptionalHeader needs, since it reads the magic number
        // before it checks the length.
        if (optionalSize < 2 || !inFile(optionalOffset, optionalSize)) {
            throw malformed("its optional header (" + std::to_string(optionalSize) + " bytes) does not fit in the file");
        }
        // At most 240 bytes are fetched, though the header may declare up to 65535. The declared
        // size goes along because the directories are checked against it.
        readOptionalHeader(fetch(optionalOffset, std::min(optionalSize, kOptionalHeaderRead)), optionalSize);

        // Checked before the table is fetched, so the count limits how much is read.
        if (sectionCount > kMaxSections) {
            throw malformed("it claims " + std::to_string(sectionCount) + " sections, more than Windows loads (" +
                            std::to_string(kMaxSections) + ")");
        }
        // The table follows the declared size of the optional header, not the part fetched. With
        // the PE header at 0x80 and a size of 0xf0: 0x80 + 4 + 20 = 0x98, and the table starts at
        // 0x188.
        const std::uint64_t tableOffset = optionalOffset + optionalSize;
        const std::uint64_t tableSize = std::uint64_t{sectionCount} * kSectionHeaderSize;
        if (!inFile(tableOffset, tableSize)) throw malformed("its section table runs past the end of the file");
        const std::vector<std::uint8_t> table = fetch(tableOffset, static_cast<std::size_t>(tableSize));
        for (std::size_t i = 0; i < sectionCount; ++i) {
            const std::uint8_t* entry = table.data() + i * kSectionHeaderSize;
            const Section section{u32(entry + 12), u32(entry + 16), u32(entry + 20)};
            // A section without data in the file may carry any offset, so only one with data is
            // checked. Later mappings rely on every kept section lying whole in the file.
            if (section.rawSize != 0 && !inFile(section.rawOffset, section.rawSize)) {
                // A name of eight characters has no NUL. Copying all eight bytes into a string,
                // which adds one, and then cutting at the first NUL handles both full and padded
                // names.
                std::string name(reinterpret_cast<const char*>(entry), 8);
                name.resize(std::strlen(name.c_str()));
                throw malformed("the file ends at byte " + std::to_string(size_) + ", but its section \"" + name +
                                "\" reaches byte " + std::to_string(std::uint64_t{section.rawOffset} + section.rawSize) +
                                ": the file is truncated (an interrupted download or copy?)");
            }
            sections_.push_back(section);
        }
        if (headersSize_ > size_) {
            throw malformed("the file ends at byte " + std::to_string(size_) + ", inside its headers (" +
                            std::to_string(headersSize_) + " bytes): the file is truncated");
        }
    }

    // Expects at least two bytes in header. Fills in the width, image base, header size and
    // directory addresses that the later steps use.
    void readOptionalHeader(const std::vector<std::uint8_t>& header, std::size_t declaredSize) {
        const std::uint16_t magic = u16(header.data());
        if (magic != kMagicPe32 && magic != kMagicPe32Plus) {
            throw malformed("its optional header has the unknown magic number " + hex(magic));
        }
        facts_.pe32Plus = magic == kMagicPe32Plus;
        // A machine in neither group is accepted with either width.
        const bool needs32 = facts_.machine == kMachineX86 || facts_.machine == kMachineArm ||
                             facts_.machine == kMachineArmThumb2;
        const bool needs64 = facts_.machine == kMachineX64 || facts_.machine == kMachineArm64 ||
                             facts_.machine == kMachineArm64EC || facts_.machine == kMachineIa64;
        if ((needs32 && facts_.pe32Plus) || (needs64 && !facts_.pe32Plus)) {
            throw malformed("its machine (" + machineName(facts_.machine) + ") and the width of its optional header (" +
                            (facts_.pe32Plus ? "64" : "32") + "-bit) disagree");
        }
        // PE32+ widens the image base and four stack and heap sizes by 4 bytes each and drops one
        // 4-byte field: 5 * 4 - 4 = 16, hence 108 against 92.
        const std::size_t countOffset = facts_.pe32Plus ? 108 : 92;
        const std::size_t directoriesOffset = countOffset + 4;
        // Also covers the fixed fields read next, the last of which ends at byte 64.
        if (header.size() < directoriesOffset) throw malformed("its optional header is too short");
        imageBase_ = facts_.pe32Plus ? u64(header.data() + 24) : u32(header.data() + 28);
        headersSize_ = u32(header.data() + 60);
        const std::size_t directories = std::min<std::size_t>(u32(header.data() + countOffset), kMaxDirectories);
        // This keeps the loop inside the fetched bytes too: the largest case, 112 + 16 * 8 = 240,
        // is just what readHeaders fetches at most.
        if (directoriesOffset + directories * 8 > declaredSize) {
            throw malformed("its data directories run past its optional header");
        }
        for (std::size_t i = 0; i < directories; ++i) {
            const std::uint8_t* entry = header.data() + directoriesOffset + i * 8;
            // Directories beyond the count keep an address of 0, which readTable takes as no
            // table.
            directories_[i] = {u32(entry)};
        }
    }

    // The file offset of [rva, rva + length), which must lie whole in the
    // headers or in one section's data in the file.
    std::optional<std::uint64_t> fileOffset(std::uint64_t rva, std::uint64_t length) const {
        // The headers are mapped unshifted, so there the RVA is the file offset. The first
        // comparison rejects a sum that wrapped.
        if (rva + length >= rva && rva + length <= headersSize_ && inFile(rva, length)) return rva;
        for (const Section& section : sections_) {
            if (rva < section.virtualAddress) continue;
            const std::uint64_t into = rva - section.virtualAddress;
            // For a section at RVA 0x1000 with 0x200 bytes at offset 0x400, 20 bytes at 0x1010 map
            // to 0x410. At 0x11f0 only 16 bytes are left, so the same 20 do not fit. The first
            // test keeps the subtraction from wrapping.
            if (into > section.rawSize || length > section.rawSize - into) continue;
            return std::uint64_t{section.rawOffset} + into;
        }
        return std::nullopt;
    }

    // How many bytes from `rva` on lie in the file in one piece, up to `most`.
    std::size_t bytesAvailableAt(std::uint64_t rva, std::size_t most) const {
        // The largest single piece counts, not a sum over pieces, so fileOffset finds a place for
        // any length from 1 up to the result.
        std::size_t available = 0;
        if (rva < headersSize_ && rva < size_) {
            available = static_cast<std::size_t>(std::min<std::uint64_t>({most, headersSize_ - rva, size_ - rva}));
        }
        for (const Section& section : sections_) {
            // Strictly below the end, so the remainder computed next is at least 1.
            if (rva < section.virtualAddress || rva - section.virtualAddress >= section.rawSize) continue;
            available = std::max(available, static_cast<std::size_t>(std::min<std::uint64_t>(
                                                most, section.rawSize - (rva - section.virtualAddress))));
        }
        return available;
    }

    std::string dllName(std::uint64_t rva, const std::string& which) {
        const std::string where = "the name of " + which + " (RVA " + hex(rva) + ")";
        std::size_t available = bytesAvailableAt(rva, kMaxDllNameBytes);
        if (available == 0) throw malformed(where + " lies outside the file's sections");
        std::vector<std::uint8_t> bytes;
        // Most of the reading is saved when the NUL comes early. A name of 70 characters with 100
        // bytes available shows no NUL in the first 64, so all 100 are read again from the name's
        // start, and both reads count against the budget.
        for (const std::size_t length : {std::min(available, kShortNameRead), available}) {
            // The optional can be used unchecked because bytesAvailableAt has just shown that this
            // many bytes lie in one piece.
            bytes = fetch(*fileOffset(rva, length), length);
            if (std::find(bytes.begin(), bytes.end(), 0) != bytes.end()) break;
        }
        const auto end = std::find(bytes.begin(), bytes.end(), 0);
        if (end == bytes.end()) {
            throw malformed(where + " has no end within " +
                            std::to_string(available < kMaxDllNameBytes ? available : kMaxDllNameBytes) + " bytes");
        }
        if (end == bytes.begin()) throw malformed(where + " is empty");
        // Bytes from 0x80 up are let through; being unsigned, they do not compare as negative.
        if (std::any_of(bytes.begin(), end, [](std::uint8_t byte) { return byte < 0x20; })) {
            throw malformed(where + " holds control characters");
        }
        return std::string(bytes.begin(), end);
    }

    static void addOnce(std::vector<std::string>& names, std::string name) {
        // The first spelling met is kept: after "KERNEL32.dll", a later "kernel32.DLL" adds
        // nothing. Order of first appearance is preserved.
        const bool known = std::any_of(names.begin(), names.end(), [&](const std::string& each) { return sameDllName(each, name); });
        if (!known) names.push_back(std::move(name));
    }

    // Walks a table of descriptors from `rva` to its terminator: `nameOf`
    // gives the name's RVA of a descriptor, or nothing at the end.
    template <typename NameOf>
    void readTable(std::size_t directory, std::size_t descriptorSize, const char* kind, std::vector<std::string>& names,
                   NameOf nameOf) {
        const std::uint32_t rva = directories_[directory].rva;
        // The loader goes by the address alone; the directory's size is not checked.
        if (rva == 0) return;
        for (std::size_t index = 0;; ++index) {
            // Counts descriptors rather than distinct names, so a table that repeats one DLL
            // without end stops here as well.
            if (index > kMaxImportedDlls) {
                throw malformed(std::string("its ") + kind + " table names more than " + std::to_string(kMaxImportedDlls) +
                                " DLLs, or has no end");
            }
            const std::uint64_t at = std::uint64_t{rva} + index * descriptorSize;
            // Each descriptor is mapped by itself, and the terminator too must lie whole in the
            // file.
            const std::optional<std::uint64_t> offset = fileOffset(at, descriptorSize);
            if (!offset) {
                throw malformed(std::string("its ") + kind + " table (RVA " + hex(rva) + ") " +
                                (index == 0 ? "lies outside the file's sections" : "runs past its section without an end"));
            }
            const std::vector<std::uint8_t> descriptor = fetch(*offset, descriptorSize);
            const std::optional<std::uint64_t> nameRva = nameOf(descriptor.data());
            // Tested before the name is read, as a terminator has no name to look up.
            if (!nameRva) return;
            addOnce(names, dllName(*nameRva, std::string(kind) + " #" + std::to_string(index + 1)));
        }
    }

    void readImports() {
        // The loader stops at the first descriptor without a name or an address table.
        readTable(kImportDirectory, kImportDescriptorSize, "import", facts_.imports,
                  [](const std::uint8_t* d) -> std::optional<std::uint64_t> {
                      // Offset 12 holds the name's RVA and offset 16 that of the address table.
                      if (u32(d + 12) == 0 || u32(d + 16) == 0) return std::nullopt;
                      return u32(d + 12);
                  });
    }

    void readDelayImports() {
        readTable(kDelayImportDirectory, kDelayDescriptorSize, "delay-load import", facts_.delayImports,
                  [this](const std::uint8_t* d) -> std::optional<std::uint64_t> {
                      const std::uint32_t name = u32(d + 4);
                      if (name == 0) return std::nullopt;
                      // Old linkers wrote addresses, not RVAs (attribute bit 0 clear).
                      if ((u32(d) & 1) != 0) return name;
                      // Without this test the unsigned subtraction below would wrap to a huge RVA.
                      if (name < imageBase_) throw malformed("a delay-load DLL name's address lies below the image base");
                      // With an image base of 0x400000, the address 0x405010 becomes RVA 0x5010.
                      return name - imageBase_;
                  });
    }

    struct Directory {
        std::uint32_t rva = 0;
    };

    ByteSource& source_;
    const std::uint64_t size_;
    std::uint64_t bytesRead_ = 0;
    std::uint64_t imageBase_ = 0;
    std::uint64_t headersSize_ = 0;
    std::vector<Section> sections_;
    std::array<Directory, kMaxDirectories> directories_{};
    ImageFacts facts_;
};

// Only a to z change, whatever the locale; all other bytes compare as they are.
char upperAscii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

}  // namespace

bool BufferSource::read(std::uint64_t offset, std::uint8_t* into, std::size_t length) {
    // All or nothing: a range that does not fit copies no byte. Testing the offset first keeps the
    // subtraction from wrapping.
    if (offset > size_ || length > size_ - offset) return false;
    std::memcpy(into, data_ + offset, length);
    return true;
}

// A Stop does not leave run(), so a bad or unreadable file comes back as an outcome with a problem
// text rather than as an exception.
ImageFacts readImage(ByteSource& source) { return Reader(source).run(); }

std::string machineName(std::uint16_t machine) {
    switch (machine) {
        case kMachineX86: return "x86";
        case kMachineX64: return "x64";
        case kMachineArm64: return "ARM64";
        case kMachineArm64EC: return "ARM64EC";
        case kMachineArm: return "ARM";
        case kMachineArmThumb2: return "ARM (Thumb-2)";
        case kMachineIa64: return "Itanium";
        // An unlisted machine still gets a usable text, such as "machine 0x1234".
        default: return "machine " + hex(machine);
    }
}

// Gives equal strings for exactly the names that sameDllName joins, so the result can serve as a
// lookup key.
std::string upperCaseDllName(const std::string& name) {
    std::string upper = name;
    std::transform(upper.begin(), upper.end(), upper.begin(), upperAscii);
    return upper;
}

bool sameDllName(const std::string& a, const std::string& b) {
    // The sizes must be compared first: this form of std::equal takes no end for b and would read
    // past a shorter one.
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) { return upperAscii(x) == upperAscii(y); });
}

}  // namespace plugreg
