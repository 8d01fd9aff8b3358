#pragma once
// The file that export writes and import reads:
//   {"format": "plugreg-plugins", "version": 1,
//    "plugins": [{"name": "plugin.Alpha.dll", "path": "C:\\Plugins\\Alpha.dll",
//                 "type": "REG_SZ", "listed": true}, ...]}
// An entry whose name is not the one its path gives carries "nameMatchesPath": false.
// Paths as stored, not expanded. Reading checks the whole file against the
// library's own rules before anything is written.

#include <cstddef>
#include <string>
#include <vector>

#include "ToolText.h"
#include "core/WideString.h"

namespace plugreg::tool {

// What import reads: files up to 64 MB with at most 100,000 plugins, far
// more than any user has.
inline constexpr std::size_t kMaxPluginFileBytes = 64 * 1024 * 1024;
inline constexpr std::size_t kMaxPluginFileEntries = 100000;

struct PluginFileEntry {
    WideString name;           // the plugin key name
    WideString path;           // PluginPath as stored
    std::wstring type = L"REG_SZ";  // REG_SZ or REG_EXPAND_SZ
    bool listed = true;        // whether the order list names the key
    // False for a key whose name is not the one that registration gives its
    // path (an installer copied it so): import recreates it under its own name.
    bool nameMatchesPath = true;
};

// The file's text, UTF-8.
std::string renderPluginFile(const std::vector<PluginFileEntry>& entries);

// One thing wrong with a file: where (such as "plugins[2]") and why.
struct PluginFileProblem {
    std::wstring where;
    std::wstring reason;
};

struct PluginFile {
    std::vector<PluginFileEntry> entries;
    CappedMessages<PluginFileProblem> problems;  // empty when the file may be imported
};

// Reads and checks the whole of `text` (UTF-8 with or without a byte-order
// mark, or UTF-16 with one): the format and version, at most
// kMaxPluginFileEntries plugins, every entry's name a plugin key name and
// equal to the key name its path gives (as the registry compares names)
// unless the entry says "nameMatchesPath": false, no name twice, and every
// path one that registration accepts.
PluginFile parsePluginFile(const std::string& text);

// Whether an entry with this name and path could be imported; the reason when
// not. A name that differs from the one the path gives is taken only when
// `nameMatchesPath` is false. Export leaves out what import would refuse.
bool entryIsImportable(const WideString& name, const WideString& path, bool nameMatchesPath, std::wstring& reason);

}  // namespace plugreg::tool
