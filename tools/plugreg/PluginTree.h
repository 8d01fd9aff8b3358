#pragma once
// Looks at the plugin tree through the library's own store and rules: whether
// keys exist, which paths the listing would show and where, which key a
// command-line argument names, and a write of the order list that reports.

#include <cstddef>
#include <optional>
#include <string>

#include "StoredValue.h"
#include "core/PluginCollections.h"
#include "core/Status.h"
#include "registry/OrderListLock.h"

namespace plugreg::tool {

// How the root key answers an open for reading.
enum class RootState { Present, Missing, Refused };
RootState rootState();

// Whether the root key opens for the writes an unregistration makes.
bool rootOpensForWriting();

// Whether a key of that name exists below the root (in any case); a registry
// link counts as itself, whatever it points to. Unknown
// when the registry neither opens it nor says it is missing.
enum class KeyPresence { Present, Absent, Unknown };
KeyPresence pluginKeyPresence(const WideString& name);

// Whether the subkey `name` of the root is a registry link.
bool isRegistryLinkBelowRoot(const WideString& name);

// The PluginPath of the key `name` below the root, as stored (a link's own,
// never its target's).
StoredPluginPath readPluginPathOf(const WideString& name);

// The expanded path of each key that the listing would show, by key name.
PluginPathMap listablePaths(const PluginKeySet& keys);

// Where `plugreg list` shows the key `name` (counted from 0), judged from the
// stored order list; nothing when the listing does not show it.
std::optional<std::size_t> listedPosition(const WideString& name);

// The same for the order list `order`, with `paths` the listable paths.
std::optional<std::size_t> listedPositionIn(const PluginSeq& order, const PluginPathMap& paths, const WideString& name);

// The stored key name that a command-line argument names: a key name
// (plugin.Alpha.dll), a file name (Alpha.dll) or a path (X:\any\Alpha.dll),
// compared as the registry compares names.
std::optional<WideString> keyNamedByArgument(const std::wstring& argument, const PluginKeySet& keys);

// The library's lock for the whole of a command that changes the tree, taken
// as the exports take it for a change. When it cannot be had, the command
// changes nothing: it asks held() before its first step and, when not,
// returns refuse().
class ChangeLock {
public:
    ChangeLock() : lock_(LockUse::Change) {}

    bool held() const { return lock_.held(); }
    // Says on stderr that `action` ("add", "repair", ...) changed nothing
    // because the lock could not be had, and why; gives exit status 1.
    int refuse(const std::wstring& action) const;

private:
    OrderListLock lock_;
};

// The library's lock for a command that reads the tree as one state. When it
// cannot be had in time, the command goes on, as the listing does, and says
// so on stderr.
class ReadLock {
public:
    ReadLock();

private:
    OrderListLock lock_;
};

}  // namespace plugreg::tool
