// From the caller's path to the plugin key name, and narrow paths to UTF-16.
#include <windows.h>

#include <gtest/gtest.h>

#include <thread>

#include "api/PathNames.h"
#include "support/TestText.h"

using namespace plugreg;
using namespace testreg;

namespace {

struct NameCase {
    const char* what;
    const wchar_t* path;
    std::optional<std::wstring> expected;
};

class PluginKeyNameFromPath : public ::testing::TestWithParam<NameCase> {};

TEST_P(PluginKeyNameFromPath, NamesTheKeyAfterTheFileNamePart) {
    const std::optional<WideString> name = pluginKeyNameFromPath(GetParam().path);
    ASSERT_EQ(name.has_value(), GetParam().expected.has_value());
    if (name) {
        EXPECT_EQ(wide(*name), *GetParam().expected);
    }
}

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

TEST(WidenPath, NullEmptyAndAscii) {
    EXPECT_EQ(widenPath(nullptr), WideString());
    EXPECT_EQ(widenPath(""), WideString());
    EXPECT_EQ(widenPath("D:\\Tools\\Alpha.dll"), WideString(u"D:\\Tools\\Alpha.dll"));
}

// Runs `body` on a thread of its own whose locale is `locale`.
template <typename Body>
void onThreadWithLocale(LCID locale, Body body) {
    std::thread([&] {
        SetThreadLocale(locale);
        body();
    }).join();
}

TEST(WidenPath, ConvertsInTheCallingThreadsCodePage) {
    const char text[] = "C:\\p\\\xE9\x80.dll";
    WideString western, cyrillic;
    onThreadWithLocale(MAKELCID(MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), SORT_DEFAULT),
                       [&] { western = widenPath(text); });
    onThreadWithLocale(MAKELCID(MAKELANGID(LANG_RUSSIAN, SUBLANG_DEFAULT), SORT_DEFAULT),
                       [&] { cyrillic = widenPath(text); });
    EXPECT_EQ(western, WideString(u"C:\\p\\\u00E9\u20AC.dll"));
    EXPECT_EQ(cyrillic, WideString(u"C:\\p\\\u0439\u0402.dll"));
}

}  // namespace
