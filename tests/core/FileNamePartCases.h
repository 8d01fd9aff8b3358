/*
 * Pairs paths with the index where the last part should begin; the label becomes the test's name,
 * so it must be unique and hold only letters, digits and underscores.
 */
#pragma once
// Paths and where their file-name part starts, as PathFindFileNameW finds it.
// The host tests judge the library's rule by them; the Windows tests also ask
// PathFindFileNameW itself.

#include <cstddef>
#include <vector>

#include "core/WideString.h"

namespace testreg {

struct FileNamePartCase {
    const char* what;
    plugreg::WideString path;
    // Index in code units; 0 also stands for a path with no separate name part, such as a bare
    // drive.
    std::size_t start;
};

inline const std::vector<FileNamePartCase> kFileNamePartCases = {
    {"empty", u"", 0},
    {"bare_name", u"Alpha.dll", 0},
    {"full_path", u"C:\\Plugins\\Alpha.dll", 11},
    {"forward_slashes", u"C:/Plugins/Alpha.dll", 11},
    {"mixed_separators", u"C:\\Plugins/sub\\Alpha.dll", 15},
    {"drive_relative", u"C:Alpha.dll", 2},
    {"drive_only", u"C:", 0},
    {"drive_and_root", u"C:\\", 0},
    {"root_only", u"\\", 0},
    {"trailing_backslash", u"C:\\Plugins\\", 3},
    {"trailing_slash", u"C:/Plugins/", 3},
    {"two_trailing_separators", u"C:\\Plugins\\\\", 3},
    {"doubled_separator_inside", u"C:\\Plugins\\\\Alpha.dll", 12},
    {"unc_share", u"\\\\server\\share\\Alpha.dll", 15},
    {"unc_server_only", u"\\\\server", 2},
    {"long_path_prefix", u"\\\\?\\C:\\Plugins\\Alpha.dll", 15},
    {"long_unc_prefix", u"\\\\?\\UNC\\server\\share\\a.dll", 21},
    {"device_prefix", u"\\\\.\\pipe\\name", 9},
    {"colon_inside_the_name", u"C:\\Plugins\\a:b.dll", 13},
    {"colon_at_the_end", u"C:\\Plugins\\a:", 11},
    {"colon_then_separator", u"a:\\b", 3},
    {"only_colons", u"::", 1},
    {"colon_slash_colon", u":/:", 2},
    {"dots", u"C:\\Plugins\\..", 11},
    {"dot_name", u"C:\\.", 3},
    {"spaces", u"C:\\Plugins\\  ", 11},
    {"trailing_space_after_separator", u"C:\\Plugins\\ ", 11},
    {"environment_reference", u"%PLUGINS%\\Alpha.dll", 10},
    {"non_ascii", u"D:\\\u041f\u043b\u0430\u0433\u0438\u043d\u044b\\\u03b1.dll", 11},
    {"nul_ends_the_text", plugreg::WideString(u"C:\\a\0\\b.dll", 11), 3},
};

}  // namespace testreg
