#pragma once
// The window's actions, each one of plugreg's own commands run in this
// process with its text captured: the same rules, the same lock and the same
// sentences as on the command line.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plugreg::manager {

struct ActionResult {
    bool succeeded = false;
    std::vector<std::wstring> lines;     // what the command printed, a line each
    std::vector<std::wstring> messages;  // its failures and warnings, without the "plugreg: " prefix
};

ActionResult addPlugin(const std::wstring& path, std::optional<std::int32_t> position);
ActionResult removePlugin(const std::wstring& keyName);
ActionResult movePlugin(const std::wstring& keyName, std::int32_t position);
ActionResult repairPluginList(bool dryRun);
ActionResult exportPlugins(const std::wstring& file);
// As plugreg import does: the plugins as they are saved to a backup first,
// whose path its first line says; no backup, no import.
ActionResult importPlugins(const std::wstring& file);
ActionResult checkReport();

// What importing `file` would change, as import says it: the import run
// whole on a copy of the plugin list, which is then thrown away. Nothing of
// the user's own list is written.
ActionResult rehearseImport(const std::wstring& file);

// The line of the listing at which a plugin stands just before (or just
// after) the listed plugin `neighbour`: the position that move and add take.
std::optional<std::int32_t> positionBeside(const std::wstring& neighbour, const std::wstring& moving, bool after);

}  // namespace plugreg::manager
