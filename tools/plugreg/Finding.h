#pragma once
// One thing check finds, as data: the commands render it as a line of text or
// as JSON, and any other front end may render it its own way.

#include <string>
#include <vector>

namespace plugreg::tool {

enum class Severity {
    Fault,   // the plugin is not listed, or will not load: check exits 1
    Warning  // it may fail later, or something could not be checked
};

struct Finding {
    std::string code;      // a stable name for scripts, such as "unlisted-key"
    std::wstring subject;  // the key or order-list entry concerned
    std::wstring message;  // what is wrong, as a sentence
    Severity severity = Severity::Fault;
    // For findings about a plugin's file: the file, what was found in it, and what to do.
    std::wstring path;
    std::wstring found;
    std::wstring action;
};

bool anyFault(const std::vector<Finding>& findings);

}  // namespace plugreg::tool
