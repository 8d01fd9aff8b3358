#pragma once
// The tool's commands. Each returns the process exit status: 0 success, 1 the
// operation failed (with a sentence on stderr), 2 a usage error.

#include <optional>
#include <string>

namespace plugreg::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

int listCommand(bool json);
int countCommand();
int addCommand(const std::wstring& path, std::optional<int> position);
int removeCommand(const std::wstring& path);
int checkCommand(bool json);

}  // namespace plugreg::tool
