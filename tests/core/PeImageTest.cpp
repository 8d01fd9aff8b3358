// The reading of plugin images: well-formed ones give their machine, DLL flag
// and imports; broken and hostile ones give not-a-PE or malformed, never a
// read outside the buffer (ASan watches on the host) and never more than the
// reading's bound.
#include <gtest/gtest.h>

#include <functional>

#include "SyntheticImage.h"
#include "core/PeImage.h"

using namespace plugreg;
using namespace testimage;

namespace {

// The image sits alone in a buffer of its exact size, so a read past it is caught.
ImageFacts readBytes(const std::vector<std::uint8_t>& bytes) {
    // A vector cut down with resize keeps its old capacity, so a read past the new end could still
    // land in allocated memory. The fresh copy leaves that spare room behind, and it must outlive
    // the source that points into it.
    std::vector<std::uint8_t> exact(bytes);
    exact.shrink_to_fit();
    BufferSource source(exact.data(), exact.size());
    return readImage(source);
}

// The hostile table's offsets depend on these counts. Two imports and an end entry take 3 * 20
// bytes, then one delay import and its end entry take 2 * 32, so the first name starts 124 bytes
// after the import table. Adding a DLL here moves those places.
ImageSpec plainDll() {
    ImageSpec spec;
    spec.imports = {"KERNEL32.dll", "helper.dll"};
    spec.delayImports = {"late.dll"};
    return spec;
}

TEST(PeImage, AWellFormedDllGivesItsMachineFlagAndImports) {
    const ImageFacts facts = readBytes(build(plainDll()));
    ASSERT_EQ(facts.outcome, ImageOutcome::Image) << facts.problem;
    EXPECT_EQ(facts.machine, kMachineX86);
    EXPECT_TRUE(facts.dll);
    EXPECT_FALSE(facts.pe32Plus);
    EXPECT_EQ(facts.imports, (std::vector<std::string>{"KERNEL32.dll", "helper.dll"}));
    EXPECT_EQ(facts.delayImports, (std::vector<std::string>{"late.dll"}));
    EXPECT_LE(facts.bytesRead, 8192u);
}

TEST(PeImage, AnX64DllAndAnExeAndOldDelayLoadAddresses) {
    ImageSpec x64 = plainDll();
    x64.machine = kMachineX64;
    x64.pe32Plus = true;
    // Old delay-load descriptors hold absolute addresses instead of RVAs, so the image base must
    // be subtracted to find the name. The expected list is the same as in the RVA form.
    x64.delayNamesAsAddresses = true;
    const ImageFacts wide = readBytes(build(x64));
    ASSERT_EQ(wide.outcome, ImageOutcome::Image) << wide.problem;
    EXPECT_EQ(wide.machine, kMachineX64);
    EXPECT_TRUE(wide.pe32Plus);
    EXPECT_EQ(wide.delayImports, (std::vector<std::string>{"late.dll"}));

    ImageSpec program = plainDll();
    // The executable bit 0x0002 is set and the DLL bit 0x2000 is clear, so the image is accepted
    // but not reported as a DLL.
    program.characteristics = 0x0102;
    const ImageFacts exe = readBytes(build(program));
    ASSERT_EQ(exe.outcome, ImageOutcome::Image);
    EXPECT_FALSE(exe.dll);
}

// As the loader does, directories past the sixteenth are not looked at.
TEST(PeImage, ADirectoryCountOf4GIsReadAsSixteen) {
    std::vector<std::uint8_t> bytes = build(plainDll());
    // The directory count is the 32-bit field just before the directories. At 8 bytes per
    // directory, a size computed from 0xffffffff in 32 bits would wrap, so the count has to be
    // capped before it is used.
    put32(bytes, directoriesAt(plainDll()) - 4, 0xffffffff);
    const ImageFacts facts = readBytes(bytes);
    ASSERT_EQ(facts.outcome, ImageOutcome::Image) << facts.problem;
    EXPECT_EQ(facts.imports.size(), 2u);
}

// The first spelling met is the one kept, and the order of first appearance stays.
TEST(PeImage, AnImportNamedTwiceInAnyCaseIsListedOnce) {
    ImageSpec spec;
    spec.imports = {"KERNEL32.dll", "kernel32.DLL", "user32.dll"};
    EXPECT_EQ(readBytes(build(spec)).imports, (std::vector<std::string>{"KERNEL32.dll", "user32.dll"}));
}

struct HostileCase {
    const char* what;
    // Edits the built image in place and may also resize it, so offsets taken from the buffer's
    // size must be worked out after any resize.
    std::function<void(std::vector<std::uint8_t>&)> breakIt;
    ImageOutcome expected;
    // Only a part of the message, matched anywhere in it; it tells apart the many rows that share
    // one outcome.
    const char* inProblem;
};

// Both the image under test and the offsets in the table come from this one spec, so they agree on
// where the section table and directories lie.
const ImageSpec kSpec = plainDll();

// Some rows pass one check in order to reach the next: 90 sections are few enough for the count
// check that 0xffff fails, but their 90 * 40 = 3600 bytes of headers run past the file. Others aim
// at wrap-around: an import table at 0xfffffff8 plus a 20-byte descriptor would come to 0xc in 32
// bits and seem to lie in the headers.
const HostileCase kHostile[] = {
    {"empty", [](auto& b) { b.clear(); }, ImageOutcome::NotPe, "an empty file"},
    {"text", [](auto& b) { b.assign({'h', 'e', 'l', 'l', 'o', '\n'}); }, ImageOutcome::NotPe, "a text file"},
    {"zip", [](auto& b) { std::memcpy(b.data(), "PK\x03\x04", 4); }, ImageOutcome::NotPe, "a ZIP archive"},
    {"binary_without_mz", [](auto& b) { b[0] = 0; b[1] = 0xff; }, ImageOutcome::NotPe, "no MZ signature"},
    {"mz_alone", [](auto& b) { b.resize(2); }, ImageOutcome::NotPe, "too short"},
    {"pe_offset_past_the_end", [](auto& b) { put32(b, 0x3c, 0xffffffff); }, ImageOutcome::NotPe, "past its end"},
    {"pe_offset_at_the_last_bytes", [](auto& b) { put32(b, 0x3c, static_cast<std::uint32_t>(b.size() - 2)); },
     ImageOutcome::NotPe, "past its end"},
    {"no_pe_signature", [](auto& b) { b[kPeOffset] = 'X'; }, ImageOutcome::NotPe, "without a PE signature"},
    {"sixteen_bit", [](auto& b) { std::memcpy(b.data() + kPeOffset, "NE\0\0", 4); }, ImageOutcome::NotPe, "16-bit"},
    {"cut_in_the_file_header", [](auto& b) { b.resize(kFileHeader + 10); }, ImageOutcome::Malformed,
     "ends inside its PE file header"},
    {"not_executable", [](auto& b) { put16(b, kFileHeader + 18, 0x2100); }, ImageOutcome::Malformed, "executable"},
    {"optional_header_of_64_kb", [](auto& b) { put16(b, kFileHeader + 16, 0xffff); }, ImageOutcome::Malformed,
     "does not fit"},
    {"optional_header_of_one_byte", [](auto& b) { put16(b, kFileHeader + 16, 1); }, ImageOutcome::Malformed,
     "does not fit"},
    {"unknown_magic", [](auto& b) { put16(b, kOptionalHeader, 0x107); }, ImageOutcome::Malformed, "magic"},
    {"x86_with_a_64_bit_header", [](auto& b) { put16(b, kOptionalHeader, 0x20b); }, ImageOutcome::Malformed,
     "disagree"},
    {"directories_past_the_optional_header", [](auto& b) { put16(b, kFileHeader + 16, 100); },
     ImageOutcome::Malformed, "run past"},
    {"sections_beyond_windows", [](auto& b) { put16(b, kFileHeader + 2, 0xffff); }, ImageOutcome::Malformed,
     "sections"},
    {"section_table_past_the_end", [](auto& b) { put16(b, kFileHeader + 2, 90); }, ImageOutcome::Malformed,
     "section table"},
    {"section_of_4_gb", [](auto& b) { put32(b, sectionTable(kSpec) + 16, 0xffffffff); }, ImageOutcome::Malformed,
     "truncated"},
    {"section_data_at_4_gb", [](auto& b) { put32(b, sectionTable(kSpec) + 20, 0xfffffff0); },
     ImageOutcome::Malformed, "truncated"},
    {"truncated_in_the_section", [](auto& b) { b.resize(kSectionRaw + 16); }, ImageOutcome::Malformed, "truncated"},
    {"headers_of_4_gb", [](auto& b) { put32(b, kOptionalHeader + 60, 0xffffffff); }, ImageOutcome::Malformed,
     "truncated"},
    {"import_table_outside", [](auto& b) { put32(b, directoriesAt(kSpec) + 8, 0x7ffffff0); },
     ImageOutcome::Malformed, "outside the file's sections"},
    {"import_table_at_the_top_of_the_address_space", [](auto& b) { put32(b, directoriesAt(kSpec) + 8, 0xfffffff8); },
     ImageOutcome::Malformed, "outside the file's sections"},
    {"import_name_outside", [](auto& b) { put32(b, importTable() + 12, 0x7ffffff0); }, ImageOutcome::Malformed,
     "lies outside"},
    {"import_name_without_an_end",
     [](auto& b) {
         // The section ends where the file does, so a name starting 40 bytes before that end and
         // filled with letters meets no NUL before the data runs out.
         put32(b, importTable() + 12, kSectionRva + kSectionSize - 40);
         std::memset(b.data() + b.size() - 40, 'A', 40);
     },
     ImageOutcome::Malformed, "has no end"},
    {"import_name_empty", [](auto& b) { put32(b, importTable() + 12, kSectionRva + kSectionSize - 1); },
     ImageOutcome::Malformed, "is empty"},
    {"import_name_with_control_characters",
     [](auto& b) { b[importTable() + 3 * 20 + 2 * 32 + 1] = '\x01'; }, ImageOutcome::Malformed, "control"},
    {"import_table_without_an_end",
     [](auto& b) {
         // One name in the headers, where an RVA maps to the same offset; descriptors fill the section.
         std::memcpy(b.data() + 0x10, "x.dll", 6);
         // Fills whole 20-byte descriptors up to the end of the section, so no zeroed one is left
         // to end the table. The name at +12 and the address table at +16 are both non-zero, which
         // keeps an entry from passing for the end mark.
         for (std::size_t at = importTable(); at + 20 <= b.size(); at += 20) {
             put32(b, at + 12, 0x10);
             put32(b, at + 16, kSectionRva);
         }
     },
     ImageOutcome::Malformed, "without an end"},
    {"delay_table_outside", [](auto& b) { put32(b, directoriesAt(kSpec) + 13 * 8, 0x7ffffff0); },
     ImageOutcome::Malformed, "delay-load import table"},
    {"delay_name_address_below_the_base",
     [](auto& b) { put32(b, importTable() + 3 * 20, 0); }, ImageOutcome::Malformed, "below the image base"},
};

class PeImageHostile : public ::testing::TestWithParam<HostileCase> {};

TEST_P(PeImageHostile, GivesItsFindingWithinTheBound) {
    const HostileCase& c = GetParam();
    std::vector<std::uint8_t> bytes = build(kSpec);
    // Works on an image built afresh for this row, so damage from one row does not reach another.
    c.breakIt(bytes);
    const ImageFacts facts = readBytes(bytes);
    EXPECT_EQ(facts.outcome, c.expected) << facts.problem;
    EXPECT_NE(facts.problem.find(c.inProblem), std::string::npos) << facts.problem;
    // Holds even where the import table is sound and only the delay-load table is broken: a
    // refused image gives no partial list.
    EXPECT_TRUE(facts.imports.empty());
    EXPECT_LE(facts.bytesRead, kMaxImageBytesRead);
}

INSTANTIATE_TEST_SUITE_P(Table, PeImageHostile, ::testing::ValuesIn(kHostile),
                         [](const auto& info) { return std::string(info.param.what); });

// Cuts the image at each length from 0 to one byte short of whole. Short cuts lose the headers and
// long ones lose section data, and even a single missing byte must be noticed.
TEST(PeImage, EveryTruncationOfAnImageIsNoImage) {
    const std::vector<std::uint8_t> whole = build(plainDll());
    for (std::size_t length = 0; length < whole.size(); ++length) {
        const ImageFacts facts = readBytes(std::vector<std::uint8_t>(whole.begin(), whole.begin() + length));
        ASSERT_NE(facts.outcome, ImageOutcome::Image) << length;
    }
}

// A table of many DLLs in a large section: the reading stops at its bound.
TEST(PeImage, AHugeImportTableStopsAtTheBound) {
    ImageSpec spec;
    spec.imports = {"a.dll"};
    std::vector<std::uint8_t> bytes = build(spec);
    const std::uint32_t sectionSize = 64 * 1024;
    bytes.resize(kSectionRaw + sectionSize, 0);
    // The virtual size at +8 and the raw size at +16 must both grow with the file. Otherwise the
    // name near the section's end would not map to file data, and the reading would fail before it
    // reached the bound.
    put32(bytes, sectionTable(spec) + 8, sectionSize);
    put32(bytes, sectionTable(spec) + 16, sectionSize);
    const std::uint32_t name = kSectionRva + sectionSize - 16;
    std::memcpy(bytes.data() + kSectionRaw + sectionSize - 16, "a.dll", 6);
    // 2000 descriptors take 40000 of the section's 65536 bytes, which leaves the name in its last
    // 16 untouched. Zeros follow them, so the table does have an end and only the count can refuse
    // it. All share one name, so the limit of 1024 applies to entries and not to distinct DLLs.
    for (std::size_t i = 0; i < 2000; ++i) {
        put32(bytes, importTable() + i * 20 + 12, name);
        put32(bytes, importTable() + i * 20 + 16, kSectionRva);
    }
    const ImageFacts facts = readBytes(bytes);
    EXPECT_EQ(facts.outcome, ImageOutcome::Malformed);
    EXPECT_NE(facts.problem.find("more than 1024 DLLs"), std::string::npos) << facts.problem;
    EXPECT_LE(facts.bytesRead, kMaxImageBytesRead);
}

// A source that fails to read is no image, and says so.
TEST(PeImage, AReadThatFailsIsReadFailed) {
    // Claims 4096 bytes, so the reader cannot take it for an empty or short file and has to report
    // the failed read itself.
    struct Failing final : ByteSource {
        std::uint64_t size() const override { return 4096; }
        bool read(std::uint64_t, std::uint8_t*, std::size_t) override { return false; }
    } failing;
    EXPECT_EQ(readImage(failing).outcome, ImageOutcome::ReadFailed);
}

// A machine value without a name of its own is shown in hex, so a message can still say what was
// found.
TEST(PeImage, MachineNames) {
    EXPECT_EQ(machineName(kMachineX86), "x86");
    EXPECT_EQ(machineName(kMachineX64), "x64");
    EXPECT_EQ(machineName(kMachineArm64), "ARM64");
    EXPECT_EQ(machineName(0x1234), "machine 0x1234");
}

}  // namespace
