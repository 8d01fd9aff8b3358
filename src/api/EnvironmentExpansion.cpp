#include "EnvironmentExpansion.h"

#include <windows.h>

#include <algorithm>
#include <vector>

#include "registry/RegistryLayout.h"
#include "registry/WideCast.h"

namespace plugreg {

ExpandedPath expandEnvironment(const WideString& text) {
    ExpandedPath expanded{ExpansionStatus::Expanded, text};
    std::vector<CodeUnit> scratch;
    expanded.status = expandEnvironmentInPlace(expanded.path, scratch);
    return expanded;
}

ExpansionStatus expandEnvironmentInPlace(WideString& text, std::vector<CodeUnit>& scratch) {
    // Without a percent sign there is nothing to expand; this spares a call
    // per plugin in a long listing.
    if (text.find(u'%') == WideString::npos) return ExpansionStatus::Expanded;

    DWORD capacity = kPluginPathReadUnits;
    for (;;) {
        scratch.resize(capacity);
        const DWORD stored = ExpandEnvironmentStringsW(asWide(text.c_str()), asWide(scratch.data()), capacity);
        if (stored == 0) {
            text.clear();
            return ExpansionStatus::Failed;
        }
        // The platform stops at its limit without failing, so an expansion
        // that reaches the limit may have lost its end: it is not used.
        if (stored >= kExpansionLimitUnits) {
            text.clear();
            return ExpansionStatus::TooLong;
        }
        if (stored <= capacity) {
            const auto end = std::find(scratch.begin(), scratch.begin() + stored, u'\0');
            text.assign(scratch.begin(), end);
            return ExpansionStatus::Expanded;
        }
        // Too small: the call reported the size it needs; the environment may
        // change in between, so go round until it fits.
        capacity = stored;
    }
}

}  // namespace plugreg
