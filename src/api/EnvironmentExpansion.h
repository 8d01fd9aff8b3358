#pragma once

#include <vector>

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

// As expandEnvironment, in place: on Expanded, text holds the expansion (a
// text without a percent sign is left as it is); otherwise it is emptied.
// `scratch` may be kept by the caller from one expansion to the next.
ExpansionStatus expandEnvironmentInPlace(WideString& text, std::vector<CodeUnit>& scratch);

}  // namespace plugreg
