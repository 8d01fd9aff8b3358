#pragma once

#include "core/WideString.h"

namespace plugreg {

// The longest text ExpandEnvironmentStringsW produces, with its NUL.
inline constexpr unsigned long kExpansionLimitUnits = 32767;

enum class ExpansionStatus {
    Expanded, // path holds the whole expansion
    Failed,   // the platform could not expand the text
    TooLong,  // the expansion reaches the platform's limit and may be cut short
};

struct ExpandedPath {
    ExpansionStatus status;
    WideString path; // empty unless Expanded
};

// text with its %NAME% references expanded in this process's environment,
// whole or not at all.
ExpandedPath expandEnvironment(const WideString& text);

}  // namespace plugreg
