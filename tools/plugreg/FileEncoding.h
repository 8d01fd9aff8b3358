#pragma once
// The text of a file as Windows programs write it: UTF-8 with or without a
// byte-order mark (most editors), UTF-16 with one (Notepad's "Unicode",
// Windows PowerShell 5's `>`), turned into UTF-8 for the JSON reader.

#include <string>

namespace plugreg::tool {

struct TextProblem {
    std::wstring where;   // "line 3, column 7", counted in characters from 1
    std::wstring reason;
};

// The text as UTF-8 without a byte-order mark. False, with where and why,
// for UTF-16 without a byte-order mark and for bytes that are not valid in
// the file's encoding.
bool utf8TextOf(const std::string& bytes, std::string& text, TextProblem& problem);

}  // namespace plugreg::tool
