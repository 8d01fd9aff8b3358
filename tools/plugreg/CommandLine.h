#pragma once
// The tool's command line: which command, its options and its arguments, and
// the help text, all from one table of commands. Every mistake is named in a
// sentence that a person can act on.

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

namespace plugreg::tool {

// A command to run, with what was given to it.
struct CommandRequest {
    std::wstring command;
    std::set<std::wstring> flags;                 // such as L"--json"
    std::map<std::wstring, std::wstring> values;  // such as L"--at" -> L"3"
    std::vector<std::wstring> arguments;          // in the order given

    bool has(const std::wstring& flag) const { return flags.count(flag) != 0; }
    std::optional<std::wstring> value(const std::wstring& option) const;
    // The argument at `index`, or empty when fewer were given.
    std::wstring argument(std::size_t index) const;
};

// The help of one command, or of all when `command` is empty.
struct HelpRequest {
    std::wstring command;
};

struct VersionRequest {};

// What is wrong with the command line, and the command it concerns (if known).
struct UsageError {
    std::wstring sentence;
    std::wstring command;
};

using ParsedCommandLine = std::variant<CommandRequest, HelpRequest, VersionRequest, UsageError>;

ParsedCommandLine parseCommandLine(const std::vector<std::wstring>& arguments);

// The help text for `command` (a known command), or the overview when empty.
std::wstring helpText(const std::wstring& command);

// A position as `--at` and `--to` take it: a decimal integer, optionally signed,
// such as "0", "010" (ten) or "-1". A negative one, or one past what 32 bits
// hold, means the end. Nothing when the text is not such a number.
std::optional<std::int32_t> parsePosition(const std::wstring& text);

}  // namespace plugreg::tool
