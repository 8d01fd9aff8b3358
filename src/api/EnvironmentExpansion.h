#pragma once

#include "core/WideString.h"

namespace plugreg {

// text with its %NAME% references expanded in this process's environment,
// never cut short; empty when the expansion fails.
WideString expandEnvironment(const WideString& text);

}  // namespace plugreg
