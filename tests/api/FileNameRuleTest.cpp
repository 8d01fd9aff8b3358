// The library's file-name rule against the platform's own PathFindFileNameW:
// the same start on every path of the table and on random texts made of the
// units that matter (separators, colons, dots, spaces, '?', letters, NUL).
#include <windows.h>
#include <shlwapi.h>

#include <gtest/gtest.h>

#include <random>

#include "core/FileNamePart.h"
#include "core/FileNamePartCases.h"

using namespace plugreg;
using namespace testreg;

namespace {

// Where PathFindFileNameW says the file-name part of `path` starts.
std::size_t platformStart(const WideString& path) {
    const auto* text = reinterpret_cast<const wchar_t*>(path.c_str());
    return static_cast<std::size_t>(PathFindFileNameW(text) - text);
}

class FileNameRuleTable : public ::testing::TestWithParam<FileNamePartCase> {};

TEST_P(FileNameRuleTable, IsWherePathFindFileNameWStarts) {
    const FileNamePartCase& c = GetParam();
    EXPECT_EQ(platformStart(c.path), c.start) << "the table is wrong about the platform";
    EXPECT_EQ(fileNamePartStart(c.path), platformStart(c.path));
}

INSTANTIATE_TEST_SUITE_P(Table, FileNameRuleTable, ::testing::ValuesIn(kFileNamePartCases),
                         [](const auto& info) { return std::string(info.param.what); });

TEST(FileNameRule, RandomTextsStartWherePathFindFileNameWStarts) {
    constexpr char16_t kUnits[] = {u'\\', u'/', u':', u'.', u' ', u'?', u'a', u'Z', u'\u00e9', u'\0', u'%'};
    std::mt19937 random(20261223);
    std::uniform_int_distribution<std::size_t> length(0, 12), unit(0, std::size(kUnits) - 1);
    int mismatches = 0;
    for (int round = 0; round < 50000 && mismatches < 10; ++round) {
        WideString path(length(random), u'a');
        for (char16_t& at : path) at = kUnits[unit(random)];
        const std::size_t expected = platformStart(path);
        const std::size_t actual = fileNamePartStart(path);
        if (actual != expected) {
            ++mismatches;
            ADD_FAILURE() << "path of " << path.size() << " units: PathFindFileNameW starts at " << expected
                          << ", the rule at " << actual;
        }
    }
}

}  // namespace
