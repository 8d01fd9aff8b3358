// The library's letter-case rule against the platform's: the registry itself
// opening a key by a name in another case, and the platform's own mapping.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/KeyNameCase.h"
#include "core/KeyNameCasePairs.h"
#include "registry/WideCast.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"

using namespace plugreg;
using namespace testreg;

namespace {

using UpcaseFunction = WCHAR(WINAPI*)(WCHAR);

class KeyNameCaseTest : public RegistryTest {};

// A key created under `stored` answers to `asked`: the registry's own judgement.
bool registryOpensBy(const std::wstring& stored, const std::wstring& asked) {
    createKey(underRoot(stored));
    LSTATUS status = ERROR_SUCCESS;
    {
        OwnedKey key;
        status = RegOpenKeyExW(HKEY_CURRENT_USER, underRoot(asked).c_str(), 0, KEY_READ, &key.handle);
    }
    deleteTree(underRoot(stored));
    return status == ERROR_SUCCESS;
}

class KeyNameCasePairs : public RegistryTest, public ::testing::WithParamInterface<KeyNameCasePair> {};

TEST_P(KeyNameCasePairs, TheRuleJudgesAsTheRegistryDoes) {
    const KeyNameCasePair& pair = GetParam();
    const std::wstring stored = L"plugin." + std::wstring(asWide(pair.a.c_str()), pair.a.size());
    const std::wstring asked = L"plugin." + std::wstring(asWide(pair.b.c_str()), pair.b.size());
    ASSERT_EQ(registryOpensBy(stored, asked), pair.same) << "the registry itself disagrees with the table";
    EXPECT_EQ(sameKeyName(asCodeUnits(stored.c_str()), asCodeUnits(asked.c_str())), pair.same);
    EXPECT_EQ(CompareStringOrdinal(stored.c_str(), -1, asked.c_str(), -1, TRUE) == CSTR_EQUAL, pair.same);
}

INSTANTIATE_TEST_SUITE_P(Table, KeyNameCasePairs, ::testing::ValuesIn(kKeyNameCasePairs),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(UpperCaseTable, IsThePlatformsMappingForEveryCodeUnit) {
    const auto upcase = reinterpret_cast<UpcaseFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "RtlUpcaseUnicodeChar")));
    ASSERT_NE(upcase, nullptr);
    int disagreements = 0;
    for (unsigned unit = 0; unit <= 0xFFFF; ++unit) {
        const auto code = static_cast<CodeUnit>(unit);
        const auto platform = static_cast<CodeUnit>(upcase(static_cast<WCHAR>(unit)));
        if (upperCaseUnit(code) != platform) {
            if (++disagreements <= 5) ADD_FAILURE() << std::hex << "U+" << unit << ": table " << upperCaseUnit(code)
                                                    << ", platform " << platform;
        }
    }
    EXPECT_EQ(disagreements, 0);
}

// Every code unit a key name can hold, created one after the other in one
// key: the registry opens an existing key exactly when the table says that an
// earlier unit is the same name.
TEST_F(KeyNameCaseTest, TheRegistryJoinsExactlyTheUnitsTheTableJoins) {
    createKey(kRoot);
    OwnedKey root;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, kRoot.c_str(), 0, KEY_ALL_ACCESS, &root.handle), ERROR_SUCCESS);
    std::vector<bool> upperSeen(0x10000, false);
    int disagreements = 0;
    for (unsigned unit = 1; unit <= 0xFFFF; ++unit) {
        if (unit == L'\\') continue;  // the path separator names no key
        const wchar_t name[] = {L'k', static_cast<wchar_t>(unit), L'\0'};
        OwnedKey key;
        DWORD disposition = 0;
        const LSTATUS status =
            RegCreateKeyExW(root.handle, name, 0, nullptr, 0, KEY_READ, nullptr, &key.handle, &disposition);
        ASSERT_EQ(status, ERROR_SUCCESS) << std::hex << "U+" << unit;
        const CodeUnit upper = upperCaseUnit(static_cast<CodeUnit>(unit));
        const bool joinedByTable = upperSeen[upper];
        upperSeen[upper] = true;
        const bool joinedByRegistry = disposition == REG_OPENED_EXISTING_KEY;
        if (joinedByTable != joinedByRegistry && ++disagreements <= 5) {
            ADD_FAILURE() << std::hex << "U+" << unit << ": the table " << (joinedByTable ? "joins" : "parts")
                          << " it, the registry " << (joinedByRegistry ? "joins" : "parts") << " it";
        }
    }
    EXPECT_EQ(disagreements, 0);
}

}  // namespace
