// The file-name rule on paths of every form it meets.
#include <gtest/gtest.h>

#include "FileNamePartCases.h"
#include "core/FileNamePart.h"

using namespace plugreg;
using namespace testreg;

namespace {

class FileNamePartTable : public ::testing::TestWithParam<FileNamePartCase> {};

TEST_P(FileNamePartTable, StartsWherePathFindFileNameWStarts) {
    const FileNamePartCase& c = GetParam();
    EXPECT_EQ(fileNamePartStart(c.path), c.start);
    // Built from c_str(), this copy stops at the first NUL, so the row with an inner NUL expects
    // just the one unit at index 3 and not the text behind the NUL.
    const WideString untilNul(c.path.c_str());
    EXPECT_EQ(fileNamePart(c.path), WideStringView(untilNul).substr(c.start));
}

INSTANTIATE_TEST_SUITE_P(Table, FileNamePartTable, ::testing::ValuesIn(kFileNamePartCases),
                         [](const auto& info) { return std::string(info.param.what); });

}  // namespace
