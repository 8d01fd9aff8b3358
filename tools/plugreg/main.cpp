// plugreg: register, list and remove the current user's plugins, and tell why
// a plugin does not show up in the list.

#include <windows.h>

#include <CLI/CLI.hpp>

#include <string>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "PluginRegistryVersion.h"

using namespace plugreg::tool;

namespace {

std::wstring widenForMessage(const std::string& text) {
    std::wstring wide;
    return fromUtf8(text, wide) ? wide : std::wstring(text.begin(), text.end());
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::string> arguments;
    for (int i = argc - 1; i >= 1; --i) {
        const std::wstring argument = argv[i];
        const std::string utf8 = toUtf8(argument);
        std::wstring back;
        if (!fromUtf8(utf8, back) || back != argument) {
            writeError(L"plugreg: argument " + std::to_wstring(i) + L" is not valid UTF-16 text\n");
            return kExitUsage;
        }
        arguments.push_back(utf8);  // CLI11 takes them last first
    }

    CLI::App app{"Registers, lists and removes the current user's plugins in the registry,\n"
                 "and tells why a plugin does not show up in the list.",
                 "plugreg"};
    app.set_version_flag("--version", "plugreg " PLUGREG_VERSION_STRING);
    app.require_subcommand(1);

    bool listJson = false;
    auto* list = app.add_subcommand("list", "the plugin paths in their order, one per line");
    list->add_flag("--json", listJson, "a JSON array instead");

    app.add_subcommand("count", "the number of plugin keys");

    std::string addPath;
    int addPosition = -1;
    auto* add = app.add_subcommand("add", "register PATH (at the end unless --at is given)");
    auto* at = add->add_option("--at", addPosition, "position from 0; a negative one means the end");
    add->add_option("PATH", addPath, "the plugin's path")->required();

    std::string removePath;
    auto* remove = app.add_subcommand("remove", "unregister the plugin with PATH's file name");
    remove->add_option("PATH", removePath, "the plugin's path")->required();

    bool checkJson = false;
    auto* check = app.add_subcommand("check", "diagnose the whole plugin list: exit 1 when something is wrong");
    check->add_flag("--json", checkJson, "findings as a JSON array");

    // An unknown first word is an unknown command, not a missing one.
    const auto isCommand = [&app](const std::string& word) {
        for (const CLI::App* command : app.get_subcommands({})) {
            if (command->check_name(word)) return true;
        }
        return false;
    };
    if (!arguments.empty() && arguments.back().rfind("-", 0) != 0 && !isCommand(arguments.back())) {
        writeError(L"plugreg: unknown command '" + widenForMessage(arguments.back()) +
                   L"'\nRun 'plugreg --help' for the commands.\n");
        return kExitUsage;
    }

    try {
        app.parse(arguments);
    } catch (const CLI::CallForHelp&) {
        writeOut(widenForMessage(app.help()));
        return kExitSuccess;
    } catch (const CLI::CallForVersion& version) {
        writeOut(widenForMessage(version.what()) + L"\n");
        return kExitSuccess;
    } catch (const CLI::ParseError& error) {
        writeError(L"plugreg: " + widenForMessage(error.what()) + L"\nRun 'plugreg --help' for the commands.\n");
        return kExitUsage;
    }

    try {
        std::wstring path;
        if (*list) return listCommand(listJson);
        if (*app.get_subcommand("count")) return countCommand();
        if (*add) {
            fromUtf8(addPath, path);
            return addCommand(path, *at ? std::optional<int>(addPosition) : std::nullopt);
        }
        if (*remove) {
            fromUtf8(removePath, path);
            return removeCommand(path);
        }
        if (*check) return checkCommand(checkJson);
    } catch (const std::exception& error) {
        writeError(L"plugreg: " + widenForMessage(error.what()) + L"\n");
        return kExitFailure;
    }
    return kExitUsage;
}
