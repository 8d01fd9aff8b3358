// Validation of PluginsSeq and PluginPath as read back: one table of raw
// patterns for each value.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "core/ValueValidation.h"

using namespace plugreg;

namespace {

struct RawCase {
    const char* what;
    ValueType type;
    std::vector<unsigned char> bytes;
    Status expected;
    // Counts terminators as well, and is 0 for each refused row.
    std::uint32_t expectedUnits;
};

// The count decides how much is copied, so NULs that belong to the data must be written in the
// literal and counted; the literal's own closing NUL is left out unless the count covers it.
std::vector<unsigned char> bytesOf(const char16_t* text, std::size_t units) {
    std::vector<unsigned char> bytes(units * 2);
    std::memcpy(bytes.data(), text, bytes.size());
    return bytes;
}

// The data sits at the end of a guard buffer, so a read past it is caught by ASan.
Status validateExactly(Status (*validate)(ValueType, const CodeUnit*, std::uint32_t, std::uint32_t&),
                       const RawCase& c, std::uint32_t& units) {
    // Whole units give the aligned storage the validator's pointer type needs. An odd length is
    // rounded up, so 5 bytes take 3 units, while the validator is still told 5.
    std::vector<CodeUnit> storage((c.bytes.size() + 1) / 2);
    std::copy(c.bytes.begin(), c.bytes.end(), reinterpret_cast<unsigned char*>(storage.data()));
    // A value no row expects. Since refused rows expect 0, a validator that returns an error
    // without setting the count is caught.
    units = 0xdeadbeef;
    // Zero bytes are passed as a null pointer with length 0, so a validator has to settle that
    // case before it reads.
    return validate(c.type, storage.empty() ? nullptr : storage.data(), static_cast<std::uint32_t>(c.bytes.size()),
                    units);
}

// Uses the row's text as the test name, which therefore has to be unique within its table and free
// of spaces.
std::string caseName(const ::testing::TestParamInfo<RawCase>& info) { return info.param.what; }

class OrderListValidation : public ::testing::TestWithParam<RawCase> {};

TEST_P(OrderListValidation, AcceptsOnlyWellTerminatedMultiStrings) {
    std::uint32_t units = 0;
    EXPECT_EQ(validateExactly(validateOrderListValue, GetParam(), units), GetParam().expected);
    EXPECT_EQ(units, GetParam().expectedUnits);
}

// The data must end in an empty string, so "a" with one NUL is refused and with two is accepted. A
// single NUL is a valid empty list, but zero bytes are not. The rows with another string type or
// binary type carry well-formed data, so the type alone causes their refusal.
INSTANTIATE_TEST_SUITE_P(
    Table, OrderListValidation,
    ::testing::Values(
        RawCase{"zero_bytes", kTypeMultiString, {}, kStatusInvalidData, 0},
        RawCase{"one_byte", kTypeMultiString, {0}, kStatusInvalidData, 0},
        RawCase{"odd_length", kTypeMultiString, {'a', 0, 0, 0, 0}, kStatusInvalidData, 0},
        RawCase{"single_nul", kTypeMultiString, bytesOf(u"\0", 1), kStatusSuccess, 1},
        RawCase{"single_non_nul", kTypeMultiString, bytesOf(u"a", 1), kStatusInvalidData, 0},
        RawCase{"two_nuls", kTypeMultiString, bytesOf(u"\0\0", 2), kStatusSuccess, 2},
        RawCase{"name_one_nul", kTypeMultiString, bytesOf(u"a\0", 2), kStatusInvalidData, 0},
        RawCase{"name_two_nuls", kTypeMultiString, bytesOf(u"a\0\0", 3), kStatusSuccess, 3},
        RawCase{"unterminated", kTypeMultiString, bytesOf(u"ab", 2), kStatusInvalidData, 0},
        RawCase{"two_names", kTypeMultiString, bytesOf(u"a\0b\0\0", 5), kStatusSuccess, 5},
        RawCase{"nul_then_text", kTypeMultiString, bytesOf(u"\0a", 2), kStatusInvalidData, 0},
        RawCase{"type_sz", kTypeString, bytesOf(u"a\0\0", 3), kStatusInvalidData, 0},
        RawCase{"type_expand_sz", kTypeExpandString, bytesOf(u"a\0\0", 3), kStatusInvalidData, 0},
        RawCase{"type_binary", kTypeBinary, bytesOf(u"a\0\0", 3), kStatusInvalidData, 0},
        RawCase{"type_dword", kTypeDword, {1, 0, 0, 0}, kStatusInvalidData, 0}),
    caseName);

// Separate from the order list fixture so that each table runs against its own validator.
class PluginPathValidation : public ::testing::TestWithParam<RawCase> {};

TEST_P(PluginPathValidation, AcceptsTerminatedStrings) {
    std::uint32_t units = 0;
    EXPECT_EQ(validateExactly(validatePluginPathValue, GetParam(), units), GetParam().expected);
    EXPECT_EQ(units, GetParam().expectedUnits);
}

// Unlike the order list, zero bytes are a valid empty path here. Otherwise the last unit must be a
// NUL; one further inside neither ends the count nor is refused, so "a\0b\0" gives 4 units. The
// text with percent signs gives 6, its stored length, with nothing expanded. The dword row would
// read as a terminated one-unit string, so its type must refuse it.
INSTANTIATE_TEST_SUITE_P(
    Table, PluginPathValidation,
    ::testing::Values(
        RawCase{"zero_bytes_is_empty", kTypeString, {}, kStatusSuccess, 0},
        RawCase{"zero_bytes_expand", kTypeExpandString, {}, kStatusSuccess, 0},
        RawCase{"one_byte", kTypeString, {'a'}, kStatusInvalidData, 0},
        RawCase{"odd_length", kTypeString, {'a', 0, 0}, kStatusInvalidData, 0},
        RawCase{"single_nul", kTypeString, bytesOf(u"\0", 1), kStatusSuccess, 1},
        RawCase{"text_and_nul", kTypeString, bytesOf(u"C:\\a.dll\0", 9), kStatusSuccess, 9},
        RawCase{"expand_sz", kTypeExpandString, bytesOf(u"%X%\\a\0", 6), kStatusSuccess, 6},
        RawCase{"unterminated", kTypeString, bytesOf(u"ab", 2), kStatusInvalidData, 0},
        RawCase{"nul_inside_then_nul", kTypeString, bytesOf(u"a\0b\0", 4), kStatusSuccess, 4},
        RawCase{"nul_inside_unterminated", kTypeString, bytesOf(u"a\0b", 3), kStatusInvalidData, 0},
        RawCase{"type_multi_sz", kTypeMultiString, bytesOf(u"a\0\0", 3), kStatusInvalidData, 0},
        RawCase{"type_dword", kTypeDword, {1, 0, 0, 0}, kStatusInvalidData, 0},
        RawCase{"type_binary", kTypeBinary, bytesOf(u"a\0", 2), kStatusInvalidData, 0},
        RawCase{"type_none", kTypeNone, bytesOf(u"a\0", 2), kStatusInvalidData, 0}),
    caseName);

}  // namespace
