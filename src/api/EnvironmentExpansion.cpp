#include "EnvironmentExpansion.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg {

ExpandedPath expandEnvironment(const WideString& text) {
    // Without a percent sign there is nothing to expand; this spares a call
    // per plugin in a long listing.
    if (text.find(u'%') == WideString::npos) return {ExpansionStatus::Expanded, text};

    std::vector<CodeUnit> expanded;
    DWORD capacity = kPluginPathReadUnits;
    for (;;) {
        expanded.resize(capacity);
        const DWORD stored = ExpandEnvironmentStringsW(asWide(text.c_str()), asWide(expanded.data()), capacity);
        if (stored == 0) return {ExpansionStatus::Failed, WideString()};
        // The platform stops at its limit without failing, so an expansion
        // that reaches the limit may have lost its end: it is not used.
        if (stored >= kExpansionLimitUnits) return {ExpansionStatus::TooLong, WideString()};
        if (stored <= capacity) {
            const auto end = std::find(expanded.begin(), expanded.begin() + stored, u'\0');
            return {ExpansionStatus::Expanded, WideString(expanded.begin(), end)};
        }
        // Too small: the call reported the size it needs; the environment may
        // change in between, so go round until it fits.
        capacity = stored;
    }
}

}  // namespace plugreg
