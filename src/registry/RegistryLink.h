#pragma once
// Registry links below the root are never followed. A key made with
// REG_OPTION_CREATE_LINK points to another key anywhere in the user's
// registry; every open, create, write and delete follows it unless the key is
// opened with REG_OPTION_OPEN_LINK. The library opens every key below the root
// that way, judges a link as what it is (a subkey that is no plugin) and
// deletes the link itself, never its target.

#include <windows.h>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg {

// The option that opens (or creates) a key itself, also when it is a link.
inline constexpr DWORD kOpenLinkItself = REG_OPTION_OPEN_LINK;

// The value that holds a link's target, as the platform names it.
inline constexpr CodeUnit kSymbolicLinkValueName[] = u"SymbolicLinkValue";

// ERROR_STOPPED_ON_SYMLINK, which not every SDK names: a change refused
// because the key it would write is a registry link.
inline constexpr Status kStatusStoppedOnLink = 681;

// What a direct subkey is.
enum class SubKeyKind {
    Absent,  // no subkey of that name
    Key,     // an ordinary key
    Link,    // a registry link
};

// Whether `key`, opened itself with KEY_QUERY_VALUE, is a registry link: it
// holds a SymbolicLinkValue of type REG_LINK.
Status queryIsRegistryLink(HKEY key, bool& isLink) noexcept;

// What parent\name is, opened itself in `view`. Absent comes with
// ERROR_SUCCESS; a key that cannot be opened to tell gives its status.
Status querySubKeyKind(HKEY parent, const CodeUnit* name, REGSAM view, SubKeyKind& kind) noexcept;

// Deletes parent\name itself, with its values, in `view`: a link is deleted,
// the key it points to stays. A key with subkeys of its own is refused.
Status deleteSubKeyItself(HKEY parent, const CodeUnit* name, REGSAM view) noexcept;

}  // namespace plugreg
