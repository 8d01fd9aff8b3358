// The built DLL as the loader sees it: its export table, its imports, its
// version resource and the calling convention of its exports.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "PluginRegistryVersion.h"
#include "support/PluginRegistryDll.h"
#include "support/ScratchRegistry.h"

using namespace testreg;

namespace {

// A module handle is the address at which the loader mapped the DLL, so offsets from the headers
// can be added to it as they stand, without translating them to file offsets.
const BYTE* imageBase() { return reinterpret_cast<const BYTE*>(PluginRegistryDll::instance().module()); }

const IMAGE_NT_HEADERS* ntHeaders() {
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(imageBase());
    return reinterpret_cast<const IMAGE_NT_HEADERS*>(imageBase() + dos->e_lfanew);
}

// Works on the mapped image only, where sections lie at their RVAs. An RVA of 0 gives the DOS
// header, not null, so callers check a directory's address before they come here.
template <typename T>
const T* atRva(DWORD rva) {
    return reinterpret_cast<const T*>(imageBase() + rva);
}

TEST(ExportTable, HoldsExactlyTheSixNamesAtOrdinalsOneToSix) {
    const IMAGE_DATA_DIRECTORY& directory = ntHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An absent directory has address 0, and going on would read the DOS header as an export
    // directory; hence ASSERT and not EXPECT.
    ASSERT_NE(directory.VirtualAddress, 0u);
    const auto* exports = atRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
    EXPECT_EQ(exports->Base, 1u);
    // This counts the slots of the address table, named or not. Six slots and six names leave no
    // room for a nameless export or a gap in the ordinals.
    ASSERT_EQ(exports->NumberOfFunctions, 6u);
    ASSERT_EQ(exports->NumberOfNames, 6u);

    const auto* names = atRva<DWORD>(exports->AddressOfNames);
    const auto* nameOrdinals = atRva<WORD>(exports->AddressOfNameOrdinals);
    std::vector<std::pair<std::string, DWORD>> found;
    for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
        // The ordinal table stores indexes into the address table without the base: index 0 with
        // base 1 is ordinal 1.
        found.emplace_back(atRva<char>(names[i]), exports->Base + nameOrdinals[i]);
    }
    // The name table is sorted, because the loader searches it by bisection, so the vectors can be
    // compared element by element without sorting first.
    const std::vector<std::pair<std::string, DWORD>> expected{
        {"getPlugins", 1},   {"getPluginsCount", 2}, {"registPlugin", 3},
        {"registPluginA", 4}, {"unRegistPlugin", 5},  {"unRegistPluginA", 6}};
    EXPECT_EQ(found, expected);
}

TEST(ExportTable, OrdinalsReachTheSameFunctionsAsNames) {
    const PluginRegistryExports& byName = PluginRegistryDll::instance().byName();
    const PluginRegistryExports& byOrdinal = PluginRegistryDll::instance().byOrdinal();
    EXPECT_EQ(byName.getPlugins, byOrdinal.getPlugins);
    EXPECT_EQ(byName.getPluginsCount, byOrdinal.getPluginsCount);
    EXPECT_EQ(byName.registPlugin, byOrdinal.registPlugin);
    EXPECT_EQ(byName.registPluginA, byOrdinal.registPluginA);
    EXPECT_EQ(byName.unRegistPlugin, byOrdinal.unRegistPlugin);
    EXPECT_EQ(byName.unRegistPluginA, byOrdinal.unRegistPluginA);
    // Six distinct functions.
    std::set<void*> distinct{reinterpret_cast<void*>(byName.getPlugins), reinterpret_cast<void*>(byName.getPluginsCount),
                             reinterpret_cast<void*>(byName.registPlugin), reinterpret_cast<void*>(byName.registPluginA),
                             reinterpret_cast<void*>(byName.unRegistPlugin),
                             reinterpret_cast<void*>(byName.unRegistPluginA)};
    // The pairs above would still match if two names led to one function; the set would then hold
    // fewer than six addresses.
    EXPECT_EQ(distinct.size(), 6u);
}

// Exactly kernel32, advapi32 and msvcrt: the shell's shlwapi, which would bring
// user32 and gdi32 into every host at load, is not needed for one file-name rule.
TEST(ImportTable, NeedsOnlyTheSystemsOwnDlls) {
    const IMAGE_DATA_DIRECTORY& directory = ntHeaders()->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_IMPORT];
    ASSERT_NE(directory.VirtualAddress, 0u);
    const std::set<std::string> allowed{"kernel32.dll", "advapi32.dll", "msvcrt.dll"};
    std::set<std::string> imported;
    // The descriptor array carries no count; an entry whose name RVA is 0 ends it.
    for (const auto* descriptor = atRva<IMAGE_IMPORT_DESCRIPTOR>(directory.VirtualAddress); descriptor->Name != 0;
         ++descriptor) {
        std::string name = atRva<char>(descriptor->Name);
        // DLL names are matched without regard to case and may be spelled either way in the table.
        // Taking an unsigned char keeps tolower defined for bytes above 127.
        std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
        imported.insert(name);
    }
    EXPECT_EQ(imported, allowed);
}

// The version resource of the binary at `path`; empty, with a failure
// recorded, when it has none.
std::vector<BYTE> versionInfoOf(const std::wstring& path) {
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
    // EXPECT, since gtest's ASSERT macros need a function returning void. The empty vector tells
    // the caller to stop instead.
    EXPECT_GT(size, 0u) << "no version resource in " << testing::PrintToString(path);
    if (size == 0) return {};
    std::vector<BYTE> data(size);
    const bool read = GetFileVersionInfoW(path.c_str(), 0, size, data.data());
    EXPECT_TRUE(read) << testing::PrintToString(path);
    if (!read) return {};
    return data;
}

// What Explorer's Details tab shows for each shipped binary, field by field:
// the numbers of the project's version, all three parts, and every string
// exactly as a person or an installer reads it.
struct VersionCase {
    const wchar_t* binary;
    DWORD fileType;
    // Pairs of field name and expected text, looked up one by one in the string table.
    std::vector<std::pair<const wchar_t*, std::wstring>> strings;
};

std::vector<VersionCase> versionCases() {
    // Widens the narrow literal unit by unit, which is right for ASCII. sizeof counts the closing
    // NUL, hence the minus one: "1.2.3" has size 6 and gives 5 units.
    const std::wstring version(PLUGREG_VERSION_STRING, PLUGREG_VERSION_STRING + sizeof(PLUGREG_VERSION_STRING) - 1);
    const std::vector<std::pair<const wchar_t*, std::wstring>> common = {
        {L"CompanyName", L"Quillmarsh"},
        {L"LegalCopyright", L"Copyright (C) 2026 Quillmarsh"},
        {L"ProductName", L"QuillDeskCare plugin registry"},
        {L"FileVersion", version},
        {L"ProductVersion", version},
    };
    // Takes its list by value and appends the shared fields, so each binary is checked for three
    // strings of its own and five common ones.
    auto with = [&](std::vector<std::pair<const wchar_t*, std::wstring>> own) {
        own.insert(own.end(), common.begin(), common.end());
        return own;
    };
    return {
        {L"PluginRegistry.dll", VFT_DLL,
         with({{L"FileDescription", L"Plugin registry of the current user"},
               {L"InternalName", L"PluginRegistry"},
               {L"OriginalFilename", L"PluginRegistry.dll"}})},
        {L"plugreg.exe", VFT_APP,
         with({{L"FileDescription", L"Plugin registry command-line tool"},
               {L"InternalName", L"plugreg"},
               {L"OriginalFilename", L"plugreg.exe"}})},
    };
}

TEST(VersionResource, EveryFieldOfBothBinariesIsExact) {
    // Each 32-bit half of a version packs two 16-bit parts, the higher one first. Version 1.2.3
    // gives 0x00010002 here and 0x00030000 below, so the fourth part has to be 0.
    const DWORD versionMs = (PLUGREG_VERSION_MAJOR << 16) | PLUGREG_VERSION_MINOR;
    const DWORD versionLs = PLUGREG_VERSION_PATCH << 16;
    for (const VersionCase& c : versionCases()) {
        const std::string binary = testing::PrintToString(std::wstring(c.binary));
        const std::vector<BYTE> data = versionInfoOf(programDirectory() + c.binary);
        ASSERT_FALSE(data.empty()) << binary;
        VS_FIXEDFILEINFO* fixed = nullptr;
        UINT fixedSize = 0;
        // The root query returns a pointer into `data`, not a copy, so `data` has to outlive every
        // use of `fixed`. The same holds for `text` below.
        ASSERT_TRUE(VerQueryValueW(data.data(), L"\\", reinterpret_cast<void**>(&fixed), &fixedSize)) << binary;
        EXPECT_EQ(fixed->dwSignature, 0xFEEF04BDu) << binary;
        EXPECT_EQ(fixed->dwFileVersionMS, versionMs) << binary;
        EXPECT_EQ(fixed->dwFileVersionLS, versionLs) << binary;
        EXPECT_EQ(fixed->dwProductVersionMS, versionMs) << binary;
        EXPECT_EQ(fixed->dwProductVersionLS, versionLs) << binary;
        EXPECT_EQ(fixed->dwFileType, c.fileType) << binary;
        EXPECT_EQ(fixed->dwFileOS, static_cast<DWORD>(VOS_NT_WINDOWS32)) << binary;
        for (const auto& [field, expected] : c.strings) {
            // The middle part names the language and code page of a string table. Strings stored
            // under another pair are not found, which fails the test even if their text is right.
            const std::wstring query = std::wstring(L"\\StringFileInfo\\040904B0\\") + field;
            wchar_t* text = nullptr;
            UINT length = 0;
            const bool found = VerQueryValueW(data.data(), query.c_str(), reinterpret_cast<void**>(&text), &length) &&
                               text != nullptr;
            const std::string where = binary + " " + testing::PrintToString(std::wstring(field));
            // Stops here because the next check reads through `text`.
            ASSERT_TRUE(found) << where;
            EXPECT_EQ(std::wstring(text), expected) << where;
        }
    }
}

#if defined(__GNUC__) && defined(__i386__)
// Pushes two argument words, calls `function` and measures the stack pointer
// right after its return: the bytes the callee removed. A cdecl callee removes
// none, whatever number of arguments it takes; a stdcall one its own.
std::uint32_t bytesRemovedByCallee(void* function, std::uint32_t first, std::uint32_t second) {
    std::uint32_t target = reinterpret_cast<std::uint32_t>(function);
    std::uint32_t before = 0, after = 0;
    // `second` is pushed before `first`, so the callee sees `first` as its first argument. ESI
    // keeps the old stack pointer across the call, as both conventions make the callee preserve
    // it. ESP is restored from it before the block ends, whatever the callee removed, or the
    // compiler's own stack accesses would be off. EAX, ECX and EDX are listed as outputs because
    // the callee may change them.
    asm volatile(
        "movl %%esp, %%esi\n\t"
        "pushl %%eax\n\t"
        "pushl %%edx\n\t"
        "call *%%ecx\n\t"
        "movl %%esp, %%edi\n\t"
        "movl %%esi, %%esp\n\t"
        : "+c"(target), "+d"(first), "+a"(second), "=&S"(before), "=&D"(after)
        :
        : "memory", "cc");
    constexpr std::uint32_t kPushed = 8;
    // A cdecl callee leaves ESP 8 below `before`, giving 8 - 8 = 0. A stdcall callee with two
    // words brings it back to `before`, giving 8 - 0 = 8; one with a single word gives 4.
    return kPushed - (before - after);
}

class CallingConvention : public RegistryTest {};

TEST_F(CallingConvention, EveryExportLeavesItsArgumentsToTheCaller) {
    const PluginRegistryExports& exports = dll();
    PluginListNode sentinel;
    PluginList list;
    initPluginList(&list, &sentinel);
    const auto path = reinterpret_cast<std::uint32_t>(L"C:\\p\\cdecl.dll");
    const auto narrow = reinterpret_cast<std::uint32_t>("C:\\p\\cdecl.dll");
    EXPECT_EQ(bytesRemovedByCallee(reinterpret_cast<void*>(exports.registPlugin), 0, path), 0u);
    EXPECT_EQ(bytesRemovedByCallee(reinterpret_cast<void*>(exports.registPluginA), 0, narrow), 0u);
    // The list is the only argument that counts here; the second word is padding, which a cdecl
    // callee neither reads nor removes.
    EXPECT_EQ(bytesRemovedByCallee(reinterpret_cast<void*>(exports.getPlugins), reinterpret_cast<std::uint32_t>(&list), 0),
              0u);
    // Shows that the calls did real work with their arguments in the right places: the wide and
    // the narrow registration of one path leave one element.
    EXPECT_EQ(list.count, 1u);
    EXPECT_EQ(bytesRemovedByCallee(reinterpret_cast<void*>(exports.unRegistPlugin), path, 0), 0u);
    EXPECT_EQ(bytesRemovedByCallee(reinterpret_cast<void*>(exports.unRegistPluginA), narrow, 0), 0u);
    EXPECT_EQ(bytesRemovedByCallee(reinterpret_cast<void*>(exports.getPluginsCount), 0, 0), 0u);
    clearPluginList(&list);
}
#endif  // the stack measurement needs GCC's inline assembly for x86

}  // namespace
