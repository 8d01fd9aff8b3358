/*
 * Turns the words of the command line into a version request, a help request, a checked command
 * request or a usage error. One table of commands drives both the parsing and the help text, so a
 * change there reaches both. parseCommandLine settles version and help first and leaves the other
 * commands to parseCommand, which sorts the words into flags, values and arguments and then checks
 * them against the table. Option values stay text in the request; parsePosition turns such a text
 * into a list position.
 */
#include "CommandLine.h"

#include <algorithm>

namespace plugreg::tool {

namespace {

struct OptionSpec {
    const wchar_t* name;
    const wchar_t* valueName;  // null for a flag
    const wchar_t* help;
    // Works for options with a value only: the check looks among the request's values, where a
    // flag is never stored.
    bool required = false;
};

// Arguments are matched by position, so a command's required ones must stand before its optional
// ones.
struct ArgumentSpec {
    const wchar_t* name;
    bool required;
    const wchar_t* help;
};

// The order of options and arguments here is their order in the usage line and in the command's
// help.
struct CommandSpec {
    const wchar_t* name;
    const wchar_t* summary;
    std::vector<OptionSpec> options;
    std::vector<ArgumentSpec> arguments;
    const wchar_t* details;  // more lines for the command's own help, or null
};

const wchar_t* const kHostHelp = L"x86 or x64: the machine of the host that loads the plugins (x86 unless given)";

// Built on the first call and kept until the program ends, so the pointers that findCommand and
// findOption return stay valid. The order of the entries is their order in the general help.
const std::vector<CommandSpec>& commands() {
    static const std::vector<CommandSpec> table{
        {L"list", L"the plugin paths in their order, one per line",
         {{L"--json", nullptr, L"a JSON array instead"},
          {L"--long", nullptr, L"each plugin's position, key, stored and expanded path, file and findings"},
          {L"--host", L"MACHINE", kHostHelp}},
         {}, nullptr},
        {L"count", L"the number of plugin keys", {}, {}, nullptr},
        {L"add", L"register PATH, at the end unless --at is given",
         {{L"--at", L"N", L"the line of 'plugreg list' to take, from 0, in decimal; a negative one means the end"}},
         {{L"PATH", true, L"the plugin's path; its file name names the plugin"}},
         L"Warns (and registers all the same) when PATH replaces another path of the same\n"
         L"name, names no existing file, is relative or uses an undefined %VARIABLE%."},
        {L"remove", L"unregister a plugin",
         {}, {{L"PLUGIN", true, L"a key name (plugin.Alpha.dll), a file name (Alpha.dll) or a path"}}, nullptr},
        {L"check", L"diagnose the plugin list and the plugin files: exit 1 when something is wrong",
         {{L"--json", nullptr, L"findings as a JSON array"}, {L"--host", L"MACHINE", kHostHelp}}, {},
         L"Each plugin's file is read (its headers and import table, never loaded): whether it\n"
         L"is a DLL for the host's machine, and whether the loader finds the DLLs it needs."},
        {L"show", L"one plugin's position, key, paths, file and findings",
         {{L"--json", nullptr, L"a JSON object instead"}, {L"--host", L"MACHINE", kHostHelp}},
         {{L"PLUGIN", true, L"a key name (plugin.Alpha.dll), a file name (Alpha.dll) or a path"}}, nullptr},
        {L"repair", L"rewrite the order list so that it names every plugin key once",
         {{L"--dry-run", nullptr, L"print the changes and write nothing"}}, {},
         L"Entries with a key keep their order, stale and repeated ones go, keys the list\n"
         L"lacks are appended. Keys and paths are never touched."},
        {L"move", L"move a registered plugin to position N, keeping its path",
         {{L"--to", L"N", L"the line of 'plugreg list' to take, from 0, in decimal; a negative one means the end", true}},
         {{L"PLUGIN", true, L"a key name (plugin.Alpha.dll), a file name (Alpha.dll) or a path"}}, nullptr},
        {L"export", L"the plugins as JSON, to FILE or to standard output",
         {}, {{L"FILE", false, L"where to write; standard output when left out"}},
         L"Every plugin key goes in with its name, path and type, also one whose name is\n"
         L"not its path's file name. FILE is replaced only once the new one is whole."},
        {L"import", L"register the plugins of a file that export wrote",
         {{L"--replace", nullptr, L"also unregister the plugins that the file lacks"},
          {L"--no-backup", nullptr, L"do not save the plugins as they are first"}},
         {{L"FILE", true, L"the JSON file (UTF-8, or UTF-16 with a byte-order mark)"}},
         L"The whole file is checked first; when anything in it is wrong, nothing is\n"
         L"written. The file's plugins take the first places, in the file's order.\n"
         L"Before any change the plugins as they are go to a file under\n"
         L"%LOCALAPPDATA%\\PluginRegistry\\backups (the last 10 are kept); the import prints\n"
         L"the command that undoes it."},
        {L"help", L"this help, or one command's", {}, {{L"COMMAND", false, L"the command"}}, nullptr},
    };
    return table;
}

// The match is exact, letter case included; null when the table has no such command.
const CommandSpec* findCommand(const std::wstring& name) {
    for (const CommandSpec& command : commands()) {
        if (name == command.name) return &command;
    }
    return nullptr;
}

const OptionSpec* findOption(const CommandSpec& command, const std::wstring& name) {
    for (const OptionSpec& option : command.options) {
        if (name == option.name) return &option;
    }
    return nullptr;
}

bool isHelpWord(const std::wstring& word) {
    return word == L"--help" || word == L"-h" || word == L"-?" || word == L"/?";
}

// A lone "-" counts as an argument, while "--" passes this test and is dealt with in parseCommand.
// "/?" does not pass, so the help words need their own test.
bool looksLikeOption(const std::wstring& word) { return word.size() > 1 && word[0] == L'-'; }

// Optional parts go in brackets: "plugreg add [--at N] PATH", but "plugreg move --to N PLUGIN", as
// --to is required.
std::wstring usageLine(const CommandSpec& command) {
    std::wstring line = L"plugreg ";
    line += command.name;
    for (const OptionSpec& option : command.options) {
        line += option.required ? L" " : L" [";
        line += option.name;
        if (option.valueName) line += L" " + std::wstring(option.valueName);
        if (!option.required) line += L"]";
    }
    for (const ArgumentSpec& argument : command.arguments) {
        line += argument.required ? L" " + std::wstring(argument.name) : L" [" + std::wstring(argument.name) + L"]";
    }
    return line;
}

// The command's name goes along with the sentence, or an empty one when the error came before a
// command was known.
UsageError usage(std::wstring sentence, const CommandSpec* command = nullptr) {
    return UsageError{std::move(sentence), command ? command->name : L""};
}

// Takes the words after the command's name. The loop only sorts them; counts and required options
// are checked once all words are seen, so options and arguments may come in any order. The first
// error found ends the parse.
ParsedCommandLine parseCommand(const CommandSpec& command, const std::vector<std::wstring>& words) {
    CommandRequest request;
    request.command = command.name;
    bool optionsEnded = false;
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::wstring& word = words[i];
        // After "--" every word is an argument, so "add -- -x.dll" registers a path that starts
        // with a dash.
        if (optionsEnded || !looksLikeOption(word)) {
            request.arguments.push_back(word);
            continue;
        }
        if (word == L"--") {
            optionsEnded = true;
            continue;
        }
        // Tested before the table lookup, which would only say that the command has no such
        // option.
        if (word == L"--version") return usage(L"--version takes no command: run 'plugreg --version' alone", &command);
        const std::size_t equals = word.find(L'=');
        // Without an equals sign the position is npos, and substr then yields the whole word.
        // "--at=3" splits into "--at" and "3".
        const std::wstring name = word.substr(0, equals);
        const OptionSpec* option = findOption(command, name);
        if (option == nullptr) {
            return usage(L"'" + std::wstring(command.name) + L"' has no option " + name, &command);
        }
        if (option->valueName == nullptr) {
            if (equals != std::wstring::npos) return usage(name + L" takes no value", &command);
            // Giving a flag twice is accepted, unlike giving a value twice.
            request.flags.insert(name);
            continue;
        }
        std::wstring value;
        if (equals != std::wstring::npos) {
            // May be empty, as in "--at="; judging the value is left to the code that uses it.
            value = word.substr(equals + 1);
        } else if (i + 1 < words.size()) {
            // The next word is taken whatever it looks like, so "--at -1" gives -1 and is not
            // refused as an unknown option. Stepping i keeps the loop from reading that word again
            // as an argument.
            value = words[++i];
        } else {
            return usage(name + L" needs a value: " + name + L" " + option->valueName, &command);
        }
        // emplace leaves an existing entry alone and reports false, which is how a second "--at"
        // is noticed.
        if (!request.values.emplace(name, value).second) {
            return usage(name + L" is given more than once", &command);
        }
    }

    std::size_t required = 0;
    for (const ArgumentSpec& argument : command.arguments) required += argument.required ? 1 : 0;
    if (request.arguments.size() < required) {
        // With required arguments first, the number given is also the index of the first one
        // missing: "remove" with no words has 0, which names PLUGIN.
        const ArgumentSpec& missing = command.arguments[request.arguments.size()];
        return usage(L"'" + std::wstring(command.name) + L"' needs " + missing.name + L": " + usageLine(command),
                     &command);
    }
    if (request.arguments.size() > command.arguments.size()) {
        const std::wstring& extra = request.arguments[command.arguments.size()];
        // The wording "takes one" holds because no command in the table has more than one
        // argument; a command with two would need another sentence.
        return usage(command.arguments.empty()
                         ? L"'" + std::wstring(command.name) + L"' takes no arguments, but was given '" + extra + L"'"
                         : L"'" + std::wstring(command.name) + L"' takes one " + command.arguments.back().name +
                               L", but was given another: '" + extra + L"'",
                     &command);
    }
    // Comes after the argument checks, so a bare "move" is told about PLUGIN first and about --to
    // only once that is given.
    for (const OptionSpec& option : command.options) {
        if (option.required && !request.values.count(option.name)) {
            return usage(L"'" + std::wstring(command.name) + L"' needs " + option.name + L" " + option.valueName +
                             L": " + usageLine(command),
                         &command);
        }
    }
    return request;
}

}  // namespace

// Keeps an option that was not given (nullopt) apart from one given an empty value.
std::optional<std::wstring> CommandRequest::value(const std::wstring& option) const {
    const auto found = values.find(option);
    if (found == values.end()) return std::nullopt;
    return found->second;
}

// An index past the end gives an empty string, so an optional argument left out, such as export's
// FILE, reads the same as an empty one.
std::wstring CommandRequest::argument(std::size_t index) const {
    return index < arguments.size() ? arguments[index] : std::wstring();
}

// The order of the tests decides which answer wins: version, then a leading help word, then an
// unknown option or command, then help for a known command, and last the command's own rules.
ParsedCommandLine parseCommandLine(const std::vector<std::wstring>& arguments) {
    if (arguments.empty()) return usage(L"a command is needed, such as 'plugreg list'");

    const std::wstring& first = arguments.front();
    const auto end = std::find(arguments.begin(), arguments.end(), L"--");
    // Only words before "--" can ask for help, so an argument spelled like a help word can still
    // be given after it.
    const bool helpAsked = std::any_of(arguments.begin(), end, isHelpWord);

    if (first == L"--version") {
        if (arguments.size() > 1) return usage(L"--version stands alone: it takes no command or option");
        return VersionRequest{};
    }
    if (isHelpWord(first)) {
        if (arguments.size() == 1) return HelpRequest{};
        // "plugreg --help add" shows the help of add; an unknown word here falls back to the
        // general help instead of an error.
        if (findCommand(arguments[1])) return HelpRequest{arguments[1]};
        return HelpRequest{};
    }
    if (looksLikeOption(first)) return usage(first + L" is not an option of plugreg; a command comes first");

    const CommandSpec* command = findCommand(first);
    if (command == nullptr) return usage(L"unknown command '" + first + L"'");
    // Goes before any check of options and arguments, so "move --help" works without --to and
    // PLUGIN.
    if (helpAsked) return HelpRequest{command->name};

    const std::vector<std::wstring> rest(arguments.begin() + 1, arguments.end());
    // help is answered here and never reaches parseCommand, so a word such as "-x" after it is
    // reported as an unknown command, not as an unknown option.
    if (std::wstring(command->name) == L"help") {
        if (rest.size() > 1) return usage(L"'help' takes at most one command", command);
        if (rest.empty()) return HelpRequest{};
        if (!findCommand(rest.front())) return usage(L"unknown command '" + rest.front() + L"'", command);
        return HelpRequest{rest.front()};
    }
    return parseCommand(*command, rest);
}

// An empty or unknown name gives the general help, so the caller gets a text in either case.
std::wstring helpText(const std::wstring& name) {
    const CommandSpec* command = name.empty() ? nullptr : findCommand(name);
    if (command == nullptr) {
        std::wstring text =
            L"plugreg: registers, lists and removes the current user's plugins in the registry,\n"
            L"tells why a plugin does not show up in the list, and mends the order list.\n\n"
            L"Usage: plugreg COMMAND [OPTIONS] [ARGUMENTS]\n\nCommands:\n";
        std::size_t width = 0;
        for (const CommandSpec& each : commands()) width = std::max(width, std::wcslen(each.name));
        for (const CommandSpec& each : commands()) {
            // Pads each name to the longest plus two spaces, so the summaries line up: with a
            // longest name of 6, "add" is followed by 5 spaces.
            text += L"  " + std::wstring(each.name) + std::wstring(width + 2 - std::wcslen(each.name), L' ') +
                    each.summary + L"\n";
        }
        text += L"\nOptions:\n"
                L"  --help, -h, -?, /?  this help; after a command, that command's\n"
                L"  --version           the tool's version\n\n"
                L"Run 'plugreg help COMMAND' for a command's options and arguments.\n"
                L"Exit status: 0 success, 1 the operation failed (or check found something), 2 a usage error.\n";
        return text;
    }
    // The summary as a sentence: its first letter (always ASCII) in upper case.
    std::wstring summary = command->summary;
    if (!summary.empty() && summary[0] >= L'a' && summary[0] <= L'z') summary[0] = static_cast<wchar_t>(summary[0] - 32);
    std::wstring text = L"Usage: " + usageLine(*command) + L"\n\n" + summary + L".\n";
    if (command->details) text += std::wstring(command->details) + L"\n";
    // Options and arguments share one column, so all rows are collected before the first is
    // written; the width depends on the longest of them.
    std::vector<std::pair<std::wstring, std::wstring>> rows;
    for (const OptionSpec& option : command->options) {
        rows.emplace_back(std::wstring(option.name) + (option.valueName ? L" " + std::wstring(option.valueName) : L""),
                          option.help);
    }
    for (const ArgumentSpec& argument : command->arguments) rows.emplace_back(argument.name, argument.help);
    if (!rows.empty()) {
        std::size_t width = 0;
        for (const auto& row : rows) width = std::max(width, row.first.size());
        text += L"\n";
        for (const auto& row : rows) {
            text += L"  " + row.first + std::wstring(width + 2 - row.first.size(), L' ') + row.second + L"\n";
        }
    }
    return text;
}

// nullopt means that the text is no decimal number; -1 stands for the end of the list. "+3" gives
// 3, "-5" gives -1 and "-0" gives 0, while an empty text, a lone sign and "3x" give nullopt.
std::optional<std::int32_t> parsePosition(const std::wstring& text) {
    std::size_t at = 0;
    bool negative = false;
    if (at < text.size() && (text[at] == L'-' || text[at] == L'+')) negative = text[at++] == L'-';
    if (at == text.size()) return std::nullopt;
    std::int64_t value = 0;
    bool beyond = false;
    for (; at < text.size(); ++at) {
        const wchar_t unit = text[at];
        if (unit < L'0' || unit > L'9') return std::nullopt;
        // Once past INT32_MAX the value stops growing, so the 64-bit sum cannot overflow however
        // many digits follow. The loop still runs on, so that a later character that is no digit
        // is refused.
        if (!beyond) {
            value = value * 10 + (unit - L'0');
            beyond = value > INT32_MAX;
        }
    }
    // Past what 32 bits hold is past any end; so is every negative position.
    if ((negative && value != 0) || beyond) return -1;
    return static_cast<std::int32_t>(value);
}

}  // namespace plugreg::tool
