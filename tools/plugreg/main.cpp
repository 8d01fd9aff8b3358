// plugreg: register, list and remove the current user's plugins, tell why a
// plugin does not show up in the list, mend the order list, and carry a
// user's plugins to another profile.

#include <windows.h>

#include <new>
#include <string>
#include <variant>
#include <vector>

#include "CommandLine.h"
#include "Commands.h"
#include "Console.h"
#include "PluginRegistryVersion.h"
#include "ToolText.h"
#include "WrittenSoFar.h"
#include "core/PeImage.h"

using namespace plugreg::tool;

namespace {

// The sentence that ends a command cut short by `what`, with what it had
// written before. Said, if at all possible, when memory is short.
int cutShort(const wchar_t* what) noexcept {
    // Building the message allocates and may throw again, and an exception leaving this noexcept
    // function would end the process. With nothing written it reads "plugreg: out of memory;
    // nothing was changed"; otherwise it names the changes and points to 'plugreg check'.
    try {
        const std::wstring summary = written::summary();
        writeError(L"plugreg: " + std::wstring(what) + L"; " +
                   (written::anything() ? L"before that, " + summary + L"; run 'plugreg check'" : summary) + L"\n");
    } catch (...) {
        // The last resort needs no allocation: a static text goes straight to the handle, less its
        // closing NUL. It says out of memory whatever `what` was.
        static const char kShort[] = "plugreg: out of memory\n";
        DWORD written = 0;
        (void)WriteFile(GetStdHandle(STD_ERROR_HANDLE), kShort, sizeof kShort - 1, &written, nullptr);
    }
    return kExitFailure;
}

int usageError(const UsageError& error) {
    std::wstring text = L"plugreg: " + error.sentence + L"\n";
    // An empty command means the error belongs to no known command, so the hint names the general
    // help.
    text += error.command.empty() || error.command == L"help" ? L"Run 'plugreg help' for the commands.\n"
                                                              : L"Run 'plugreg help " + error.command + L"' for its options.\n";
    writeError(text);
    return kExitUsage;
}

// `--at N` or `--to N` as a position; a usage error when it is not a decimal integer.
std::variant<std::int32_t, UsageError> positionOption(const CommandRequest& request, const std::wstring& option) {
    // An absent option and an empty value both become empty text here and get the same sentence.
    const std::wstring text = request.value(option).value_or(L"");
    if (text.empty()) {
        return UsageError{option + L" needs a position: a whole number in decimal, such as 0, 2 or -1 (the end)",
                          request.command};
    }
    const std::optional<std::int32_t> position = parsePosition(text);
    if (!position) {
        return UsageError{option + L" takes a whole number in decimal, such as 0, 2 or -1 (the end); '" + text +
                              L"' is not one",
                          request.command};
    }
    return *position;
}

// `--host x86|x64` as a machine number; x86 when not given.
std::variant<std::uint16_t, UsageError> hostOption(const CommandRequest& request) {
    // The comparison is exact, so X64 in capitals is refused.
    const std::optional<std::wstring> text = request.value(L"--host");
    if (!text || *text == L"x86") return plugreg::kMachineX86;
    if (*text == L"x64") return plugreg::kMachineX64;
    return UsageError{L"--host takes x86 or x64; '" + *text + L"' is neither", request.command};
}

int run(const CommandRequest& request) {
    const std::wstring& command = request.command;
    // Checked before a command is chosen, so a bad --host stops the run before anything is read or
    // written.
    const auto host = hostOption(request);
    if (const auto* error = std::get_if<UsageError>(&host)) return usageError(*error);
    const std::uint16_t hostMachine = std::get<std::uint16_t>(host);
    if (command == L"list") {
        if (request.has(L"--long")) return longListCommand(request.has(L"--json"), hostMachine);
        // The option itself is asked for again because hostMachine is x86 both by default and on
        // request, and so cannot show whether --host was given.
        if (request.value(L"--host")) return usageError(UsageError{L"--host goes with --long: 'list' alone reads no plugin file", command});
        return listCommand(request.has(L"--json"));
    }
    if (command == L"count") return countCommand();
    if (command == L"check") return checkCommand(request.has(L"--json"), hostMachine);
    if (command == L"show") return showCommand(request.argument(0), request.has(L"--json"), hostMachine);
    if (command == L"repair") return repairCommand(request.has(L"--dry-run"));
    if (command == L"remove") return removeCommand(request.argument(0));
    if (command == L"export") return exportCommand(request.argument(0));
    // The last argument is inverted: it is true unless --no-backup was given.
    if (command == L"import") return importCommand(request.argument(0), request.has(L"--replace"), !request.has(L"--no-backup"));
    if (command == L"add") {
        // Stays empty without --at, which leaves the place to addCommand. An --at that is present
        // but not a number ends in a usage error before anything is added.
        std::optional<std::int32_t> position;
        if (request.value(L"--at")) {
            const auto parsed = positionOption(request, L"--at");
            if (const auto* error = std::get_if<UsageError>(&parsed)) return usageError(*error);
            position = std::get<std::int32_t>(parsed);
        }
        return addCommand(request.argument(0), position);
    }
    if (command == L"move") {
        // Unlike --at for add, --to is required: positionOption runs unconditionally and turns a
        // missing one into a usage error.
        const auto parsed = positionOption(request, L"--to");
        if (const auto* error = std::get_if<UsageError>(&parsed)) return usageError(*error);
        return moveCommand(request.argument(0), std::get<std::int32_t>(parsed));
    }
    // Reached when no branch above matched. The empty command makes usageError point to the
    // general help, since there are no options to show for an unknown name.
    return usageError(UsageError{L"unknown command '" + command + L"'", L""});
}

int dispatch(const std::vector<std::wstring>& arguments) {
    const ParsedCommandLine parsed = parseCommandLine(arguments);
    // The parse result holds one of several alternatives. The others are dealt with first, because
    // std::get at the end throws if it does not hold a CommandRequest.
    if (const auto* error = std::get_if<UsageError>(&parsed)) return usageError(*error);
    if (const auto* help = std::get_if<HelpRequest>(&parsed)) {
        writeOut(helpText(help->command));
        return kExitSuccess;
    }
    if (std::holds_alternative<VersionRequest>(parsed)) {
        writeOut(L"plugreg " PLUGREG_VERSION_STRING L"\n");
        return kExitSuccess;
    }
    return run(std::get<CommandRequest>(parsed));
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> arguments;
    // Starts at 1 to skip the program's name, so the number in the message is the argument's place
    // as typed, counted from 1.
    for (int i = 1; i < argc; ++i) {
        if (!isWholeUtf16(argv[i])) {
            writeError(L"plugreg: argument " + std::to_wstring(i) + L" is not valid UTF-16 text\n");
            return kExitUsage;
        }
        arguments.emplace_back(argv[i]);
    }

    int status = kExitFailure;
    try {
        status = dispatch(arguments);
    } catch (const std::bad_alloc&) {
        // std::bad_alloc derives from std::exception, so this handler has to come before the
        // general one to be reached.
        return cutShort(L"out of memory");
    } catch (const std::exception& error) {
        // Converting the exception's text allocates and may itself run out of memory; the inner
        // handler then falls back to a literal that needs no conversion.
        try {
            std::wstring what;
            if (!fromUtf8(error.what(), what)) what = L"an internal error";
            return cutShort(what.c_str());
        } catch (...) {
            return cutShort(L"out of memory");
        }
    }
    // Output that did not arrive is a failure, whatever the command found.
    if (outputFailed()) {
        // The report of a change was lost, not the change: say what was written.
        writeError(L"plugreg: the output could not be written whole (a full disk or a closed pipe?)" +
                   (written::anything() ? L"; the changes were made all the same: " + written::summary() : L"") +
                   L"\n");
        // Overrides even a successful status, so a script reading cut-off output does not take it
        // for complete.
        return kExitFailure;
    }
    // No message is tried here, since stderr is the very stream that failed; the exit code alone
    // carries the news.
    if (errorOutputFailed()) return kExitFailure;
    return status;
}
