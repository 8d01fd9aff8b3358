// The key name rule on the file-name part that the platform found.
#include <gtest/gtest.h>

#include "core/PluginKeyName.h"

using namespace plugreg;

namespace {

TEST(PluginKeyNameFromParts, PrefixesTheFileNameUnchanged) {
    // The folder leaves no trace in the result: the key name is "plugin." followed by the
    // file-name part as given.
    EXPECT_EQ(pluginKeyNameFromParts(u"D:\\Tools\\Alpha.dll", u"Alpha.dll"), WideString(u"plugin.Alpha.dll"));
    // A path with no folder is accepted, and the capitals stay, so the name is not folded to one
    // case.
    EXPECT_EQ(pluginKeyNameFromParts(u"ALPHA.DLL", u"ALPHA.DLL"), WideString(u"plugin.ALPHA.DLL"));
}

TEST(PluginKeyNameFromParts, RefusesWhatNamesNoKey) {
    EXPECT_FALSE(pluginKeyNameFromParts(u"", u""));
    // The file-name part still ends in its separator here, which marks a folder. The next line
    // does the same with a forward slash, so both separators count.
    EXPECT_FALSE(pluginKeyNameFromParts(u"D:\\Tools\\", u"Tools\\"));
    EXPECT_FALSE(pluginKeyNameFromParts(u"D:/Tools/", u"Tools/"));
    // The path has text, yet the empty file-name part alone is enough for a refusal.
    EXPECT_FALSE(pluginKeyNameFromParts(u"D:\\x", u""));
}

TEST(KeyNameProblem, TellsWhyThereIsNoName) {
    EXPECT_EQ(keyNameProblem(u"", u""), KeyNameProblem::Empty);
    EXPECT_EQ(keyNameProblem(u"D:\\Tools\\", u"Tools\\"), KeyNameProblem::NamesFolder);
    EXPECT_EQ(keyNameProblem(u"D:/Tools/", u"Tools/"), KeyNameProblem::NamesFolder);
    // One unit over the limit is 249 units, the shortest name that must be refused for its length.
    const WideString tooLong(kMaxFileNameUnits + 1, u'x');
    EXPECT_EQ(keyNameProblem(tooLong, tooLong), KeyNameProblem::TooLong);
    EXPECT_EQ(keyNameProblem(u"D:\\a.dll", u"a.dll"), KeyNameProblem::None);
}

struct FileNameCase {
    // Becomes the test's name through the generator at the end of the table, so it may hold just
    // letters, digits and underscores and must be unique there.
    const char* what;
    WideString fileName;
    // None marks a name that registration accepts; another value is the exact reason
    // keyNameProblem must give.
    KeyNameProblem problem;
};

class FileNamePart : public ::testing::TestWithParam<FileNameCase> {};

// Registration refuses a name no file can have; removal takes it, since an
// older writer may have made a key of that name.
TEST_P(FileNamePart, RegistrationRefusesWhatNoFileCanBeCalled) {
    const FileNameCase& c = GetParam();
    // The folder is the same harmless one in each row, so a problem can come from the file name
    // alone.
    const WideString path = u"C:\\dir\\" + c.fileName;
    EXPECT_EQ(keyNameProblem(path, c.fileName), c.problem);
    // Ties the two functions together: a key name exists exactly when no problem is reported.
    EXPECT_EQ(pluginKeyNameFromParts(path, c.fileName).has_value(), c.problem == KeyNameProblem::None);
    // Comparing the optional with a string also fails when it is empty, so this demands a name
    // even for refused rows: "nul.dll" must give "plugin.nul.dll".
    EXPECT_EQ(pluginKeyNameFromParts(path, c.fileName, KeyNameUse::Removal), u"plugin." + c.fileName);
    // The table has no row for Empty, NamesFolder or TooLong, so this says nothing about how those
    // three are classed.
    EXPECT_EQ(isUnfitFileName(c.problem), c.problem != KeyNameProblem::None);
}

// Several rows fix which problem wins or where a rule stops. "." and ".." are DotName although
// they end in a dot, while "..." is TrailingSpaceOrDot; a name of spaces alone is OnlySpaces. A
// device name is matched in any letter case against the text before the first dot, less its
// trailing spaces: "Aux.tar.gz" gives Aux and "CON .dll" gives CON, but "x.con" gives x and
// passes. COM1 and COM9 are refused, COM0 and COM10 are not. The full-width asterisk U+FF0A is not
// the forbidden "*".
INSTANTIATE_TEST_SUITE_P(
    Table, FileNamePart,
    ::testing::Values(FileNameCase{"dot", u".", KeyNameProblem::DotName},
                      FileNameCase{"dot_dot", u"..", KeyNameProblem::DotName},
                      FileNameCase{"three_dots", u"...", KeyNameProblem::TrailingSpaceOrDot},
                      FileNameCase{"space", u" ", KeyNameProblem::OnlySpaces},
                      FileNameCase{"spaces", u"   ", KeyNameProblem::OnlySpaces},
                      FileNameCase{"trailing_space", u"a.dll ", KeyNameProblem::TrailingSpaceOrDot},
                      FileNameCase{"trailing_dot", u"a.dll.", KeyNameProblem::TrailingSpaceOrDot},
                      FileNameCase{"drive", u"C:", KeyNameProblem::ForbiddenCharacter},
                      FileNameCase{"closing_quote", u"wrapped.dll\"", KeyNameProblem::ForbiddenCharacter},
                      FileNameCase{"angle_brackets", u"<a>.dll", KeyNameProblem::ForbiddenCharacter},
                      FileNameCase{"pipe", u"a|b", KeyNameProblem::ForbiddenCharacter},
                      FileNameCase{"question_mark", u"a?", KeyNameProblem::ForbiddenCharacter},
                      FileNameCase{"asterisk", u"*.dll", KeyNameProblem::ForbiddenCharacter},
                      FileNameCase{"nul_unit_1", u"a\u0001.dll", KeyNameProblem::ControlCharacter},
                      FileNameCase{"unit_1f", u"a\u001F.dll", KeyNameProblem::ControlCharacter},
                      FileNameCase{"con", u"CON", KeyNameProblem::DeviceName},
                      FileNameCase{"nul_with_extension", u"nul.dll", KeyNameProblem::DeviceName},
                      FileNameCase{"prn_mixed_case", u"pRn.txt", KeyNameProblem::DeviceName},
                      FileNameCase{"aux_two_extensions", u"Aux.tar.gz", KeyNameProblem::DeviceName},
                      FileNameCase{"com1", u"COM1", KeyNameProblem::DeviceName},
                      FileNameCase{"com9_with_extension", u"com9.dll", KeyNameProblem::DeviceName},
                      FileNameCase{"lpt1", u"lpt1", KeyNameProblem::DeviceName},
                      FileNameCase{"lpt9_with_extension", u"LPT9.DLL", KeyNameProblem::DeviceName},
                      FileNameCase{"con_space_before_extension", u"CON .dll", KeyNameProblem::DeviceName},
                      FileNameCase{"com0", u"COM0.dll", KeyNameProblem::None},
                      FileNameCase{"com10", u"COM10.dll", KeyNameProblem::None},
                      FileNameCase{"lpt_alone", u"LPT.dll", KeyNameProblem::None},
                      FileNameCase{"console", u"console.dll", KeyNameProblem::None},
                      FileNameCase{"nul_inside", u"null.dll", KeyNameProblem::None},
                      FileNameCase{"con_after_a_dot", u"x.con", KeyNameProblem::None},
                      FileNameCase{"aux_prefix", u"auxiliary.dll", KeyNameProblem::None},
                      FileNameCase{"hidden", u".hidden.dll", KeyNameProblem::None},
                      FileNameCase{"inner_space", u"a b.dll", KeyNameProblem::None},
                      FileNameCase{"leading_space", u" a.dll", KeyNameProblem::None},
                      FileNameCase{"many_dots", u"name.with.dots.dll", KeyNameProblem::None},
                      FileNameCase{"signs", u"a&b (x86) [1].dll", KeyNameProblem::None},
                      FileNameCase{"unit_20_and_7f", u"a \u007F.dll", KeyNameProblem::None},
                      FileNameCase{"beyond_ascii", u"\u00E9\u20AC\uFF0A.dll", KeyNameProblem::None}),
    [](const auto& info) { return std::string(info.param.what); });

TEST(HasPluginKeyPrefix, InAnyLetterCaseAsTheRegistryCompares) {
    // "Plugin." has nothing after the dot and still counts, since the check concerns the prefix
    // alone.
    for (const WideStringView name : {u"plugin.a.dll", u"PLUGIN.a.dll", u"Plugin.", u"pLuGiN.x"}) {
        EXPECT_TRUE(hasPluginKeyPrefix(name)) << std::string(name.begin(), name.end());
    }
    for (const WideStringView name : {u"plugin", u"plugins.a", u"Foreign", u"", u"xplugin.a", u"plugın.a"}) {
        EXPECT_FALSE(hasPluginKeyPrefix(name));
    }
}

TEST(PluginKeyNameFromParts, HoldsToTheRegistrysLongestName) {
    const WideString longest(kMaxFileNameUnits, u'x');
    const WideString tooLong(kMaxFileNameUnits + 1, u'x');
    // The prefix "plugin." takes 7 units, and 7 + 248 = 255 is the longest key name the registry
    // allows. A longer prefix would have to lower this limit.
    ASSERT_EQ(kMaxFileNameUnits, 248u);
    const auto name = pluginKeyNameFromParts(longest, longest);
    // Fatal on failure, because the next line reads through the optional.
    ASSERT_TRUE(name);
    EXPECT_EQ(name->size(), 255u);
    EXPECT_FALSE(pluginKeyNameFromParts(tooLong, tooLong));
}

struct PathCase {
    // Printed when a row fails and not used as a test name, so its form is free.
    const char* what;
    WideString path;
    PathProblem problem;
};

TEST(RegistrationPathProblem, RefusesWhatNoWindowsPathCanBe) {
    // "C:\" is 3 units and "\a.dll" is 6, hence the 9 taken off: the path comes out at exactly
    // kMaxPathUnits. The assertion below pins that at 32767, so the row with one more unit really
    // lies just past the limit.
    const WideString longest = u"C:\\" + WideString(kMaxPathUnits - 9, u'p') + u"\\a.dll";
    ASSERT_EQ(longest.size(), 32767u);
    for (const PathCase& c : {
             // The whole path is examined, not just the file name: a control unit is refused in a
             // folder, at the very start or in the name. The refused range ends at U+001F, so a
             // space, U+007F and U+0085 pass.
             PathCase{"plain", u"C:\\p\\a.dll", PathProblem::None},
             PathCase{"longest", longest, PathProblem::None},
             PathCase{"one_unit_longer", longest + u"x", PathProblem::TooLong},
             PathCase{"control_in_folder", u"C:\\p\x01q\\a.dll", PathProblem::ControlCharacter},
             PathCase{"tab_in_folder", u"C:\\p\tq\\a.dll", PathProblem::ControlCharacter},
             PathCase{"line_break_first", u"\nC:\\a.dll", PathProblem::ControlCharacter},
             PathCase{"unit_1f_in_name", u"C:\\a\x1F.dll", PathProblem::ControlCharacter},
             PathCase{"space_and_7f", u"C:\\p q\x7F\\a.dll", PathProblem::None},
             PathCase{"c1_is_no_c0", u"C:\\p\u0085\\a.dll", PathProblem::None},
         }) {
        EXPECT_EQ(registrationPathProblem(c.path), c.problem) << c.what;
    }
}

}  // namespace
