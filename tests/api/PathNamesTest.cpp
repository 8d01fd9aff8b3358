// From the caller's path to the plugin key name, and narrow paths to UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "api/PathNames.h"
#include "support/TestText.h"

using namespace plugreg;
using namespace testreg;

namespace {

// Checks two conversions of a caller's path: the plugin key name taken from its last component,
// and a narrow path widened to UTF-16. Each conversion has a table of cases and one parameterized
// test that runs once per row. The key name test needs no set-up and compares optionals, where
// nullopt stands for a refused path. The widening test runs each row on a new thread with the
// row's locale, because the same bytes mean different text in different code pages.
struct NameCase {
    // Becomes part of the test's name, so within one table it must be unique and hold only
    // letters, digits and underscores.
    const char* what;
    const wchar_t* path;
    std::optional<std::wstring> expected;
};

class PluginKeyNameFromPath : public ::testing::TestWithParam<NameCase> {};

TEST_P(PluginKeyNameFromPath, NamesTheKeyAfterTheFileNamePart) {
    const std::optional<WideString> name = pluginKeyNameFromPath(GetParam().path);
    // Stops here when only one side has a value, so the dereference of the expected name below is
    // reached only when both have one.
    ASSERT_EQ(name.has_value(), GetParam().expected.has_value());
    if (name) {
        EXPECT_EQ(wide(*name), *GetParam().expected);
    }
}

// A registry key name holds at most 255 characters. "plugin." takes 7, so a file name of 244 + 4 =
// 248 units just fits (7 + 248 = 255), and the 249 units of k249 give 256 and are refused. Both
// strings are globals because the table keeps only their c_str() pointers.
const std::wstring k248 = L"D:\\p\\" + std::wstring(244, L'f') + L".dll";
const std::wstring k249 = L"D:\\p\\" + std::wstring(245, L'f') + L".dll";

INSTANTIATE_TEST_SUITE_P(
    Table, PluginKeyNameFromPath,
    ::testing::Values(
        NameCase{"null", nullptr, std::nullopt},
        NameCase{"empty", L"", std::nullopt},
        NameCase{"full_path", L"D:\\Tools\\Alpha.dll", L"plugin.Alpha.dll"},
        NameCase{"no_separator", L"Alpha.dll", L"plugin.Alpha.dll"},
        NameCase{"other_folder_same_name", L"E:\\Other\\Alpha.dll", L"plugin.Alpha.dll"},
        NameCase{"case_kept", L"D:\\Tools\\ALPHA.DLL", L"plugin.ALPHA.DLL"},
        NameCase{"forward_slashes", L"D:/Tools/Beta.dll", L"plugin.Beta.dll"},
        NameCase{"mixed_separators", L"D:\\Tools/sub\\Gamma", L"plugin.Gamma"},
        NameCase{"unc", L"\\\\server\\share\\x.dll", L"plugin.x.dll"},
        NameCase{"folder_trailing_backslash", L"D:\\Tools\\", std::nullopt},
        NameCase{"folder_trailing_slash", L"D:/Tools/", std::nullopt},
        NameCase{"drive_root", L"C:\\", std::nullopt},
        NameCase{"spaces_and_dots_inside_kept", L"C:\\a b\\ my.plugin x.dll", L"plugin. my.plugin x.dll"},
        NameCase{"trailing_space_refused", L"C:\\a b\\ my plugin. ", std::nullopt},
        NameCase{"file_name_248", k248.c_str(), L"plugin." + std::wstring(244, L'f') + L".dll"},
        NameCase{"file_name_249", k249.c_str(), std::nullopt}),
    [](const auto& info) { return std::string(info.param.what); });

// Runs `body` on a thread of its own whose locale is `locale`.
template <typename Body>
void onThreadWithLocale(LCID locale, Body body) {
    // The locale belongs to the thread, so setting it on a new one leaves the test runner's own
    // locale alone. The join lets `body` use the caller's locals by reference.
    std::thread([&] {
        SetThreadLocale(locale);
        body();
    }).join();
}

const LCID kWestern = MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT);
const LCID kCyrillic = MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT);
const LCID kJapanese = MAKELCID(MAKELANGID(LANG_JAPANESE, SUBLANG_DEFAULT), SORT_DEFAULT);

struct WideningCase {
    const char* what;
    LCID locale;
    const char* text;
    Status status;
    WideString wide;  // empty unless converted
};

class WidenPath : public ::testing::TestWithParam<WideningCase> {};

// Converted exactly in the calling thread's code page, or refused.
TEST_P(WidenPath, ConvertsExactlyInTheThreadsCodePageOrRefuses) {
    const WideningCase& c = GetParam();
    // Neither starting value is a result that the table expects. A refusal must therefore empty
    // the output: if "marker" were left in place, the comparison with u"" would fail.
    Status status = -1;
    WideString wide = u"marker";
    onThreadWithLocale(c.locale, [&] { status = widenPath(c.text, wide); });
    EXPECT_EQ(status, c.status);
    EXPECT_EQ(wide, c.wide);
}

// Bytes E9 80 stand in two rows: code page 1252 gives U+00E9 U+20AC and 1251 gives U+0439 U+0402,
// so a conversion that ignored the thread's locale would fail at least one of them.
INSTANTIATE_TEST_SUITE_P(
    Table, WidenPath,
    ::testing::Values(
        WideningCase{"null", kWestern, nullptr, ERROR_INVALID_PARAMETER, u""},
        WideningCase{"empty", kWestern, "", ERROR_SUCCESS, u""},
        WideningCase{"ascii", kWestern, "D:\\Tools\\Alpha.dll", ERROR_SUCCESS, u"D:\\Tools\\Alpha.dll"},
        WideningCase{"cp1252", kWestern, "C:\\p\\\xE9\x80.dll", ERROR_SUCCESS, u"C:\\p\\\u00E9\u20AC.dll"},
        WideningCase{"cp1251", kCyrillic, "C:\\p\\\xE9\x80.dll", ERROR_SUCCESS, u"C:\\p\\\u0439\u0402.dll"},
        WideningCase{"cp932_kana", kJapanese, "C:\\\x82\xA0.dll", ERROR_SUCCESS, u"C:\\\u3042.dll"},
        // A lead byte followed by a dot: loosely converted it swallows the dot.
        WideningCase{"cp932_lead_byte_before_dot", kJapanese, "x\x81.dll", ERROR_NO_UNICODE_TRANSLATION, u""},
        WideningCase{"cp932_lead_byte_at_end", kJapanese, "C:\\x\x81", ERROR_NO_UNICODE_TRANSLATION, u""},
        // Bytes the code page leaves unassigned, which a loose conversion gives as C1 controls.
        WideningCase{"cp1251_unassigned_98", kCyrillic, "C:\\a\x98.dll", ERROR_NO_UNICODE_TRANSLATION, u""},
        WideningCase{"cp1252_unassigned_81", kWestern, "C:\\a\x81.dll", ERROR_NO_UNICODE_TRANSLATION, u""}),
    [](const auto& info) { return std::string(info.param.what); });

}  // namespace
