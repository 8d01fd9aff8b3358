#pragma once

#include "core/WideString.h"

namespace plugreg {

// text with its %NAME% references expanded in this process's environment,
// never cut short; empty when the expansion fails.
enum class ExpansionStatus { Expanded, Failed, TooLong };
struct ExpandedPath { ExpansionStatus status; WideString path; };
ExpandedPath expandEnvironment(const WideString& text);

}  // namespace plugreg
