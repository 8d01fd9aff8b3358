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
ActionResult importPlugins(const std::wstring& file);
ActionResult checkReport();

// The plugins as they are now, exported (as plugreg export writes them) to a
// new file among the window's backups, before an import changes them; the
// file's path in `file`.
ActionResult backUpPlugins(std::wstring& file);

// What importing `file` would change, as import says it: the import run
// whole on a copy of the plugin list, which is then thrown away. Nothing of
// the user's own list is written.
ActionResult rehearseImport(const std::wstring& file);

// Where the order list puts a plugin so that it stands just before (or just
// after) the listed plugin `neighbour`: the position that move and add take.
std::optional<std::int32_t> positionBeside(const std::wstring& neighbour, const std::wstring& moving, bool after);

}  // namespace plugreg::manager
