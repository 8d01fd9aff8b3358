#pragma once
// The plugins as they were before an import, saved in the export format to
// %LOCALAPPDATA%\PluginRegistry\backups\plugins-<UTC time>.json, the last ten
// kept, so that any import can be undone by importing that file with --replace.

#include <string>

namespace plugreg::tool {

inline constexpr std::size_t kBackupsKept = 10;

struct SavedBackup {
    std::wstring path;     // the file written; empty when none could be
    std::wstring problem;  // why not, as the end of a sentence
};

// Saves the current set; the caller holds the lock. Says on standard error
// what the backup could not hold.
SavedBackup saveBackup();

}  // namespace plugreg::tool
