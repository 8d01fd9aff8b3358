#pragma once
// The tool's commands. Each returns the process exit status: 0 success, 1 the
// operation failed (with a sentence on stderr), 2 a usage error.

#include <cstdint>
#include <optional>
#include <string>

namespace plugreg::tool {

int listCommand(bool json);
// Each plugin with its position, paths, file and findings; plugin files judged for `hostMachine`.
int longListCommand(bool json, std::uint16_t hostMachine);
int showCommand(const std::wstring& plugin, bool json, std::uint16_t hostMachine);
int countCommand();
int addCommand(const std::wstring& path, std::optional<std::int32_t> position);
int removeCommand(const std::wstring& path);
int checkCommand(bool json, std::uint16_t hostMachine);
int repairCommand(bool dryRun);
int moveCommand(const std::wstring& plugin, std::int32_t position);
// To standard output when file is empty.
int exportCommand(const std::wstring& file);
// Saves the plugins as they are to a backup file first, unless `backup` is false.
int importCommand(const std::wstring& file, bool replace, bool backup);

}  // namespace plugreg::tool
