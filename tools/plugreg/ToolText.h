#pragma once
// Words the commands share: names as people read them, the registry's
// statuses and types in words, and the one way a command reports a failure.

#include <windows.h>

#include <string>

#include "core/Status.h"
#include "core/WideString.h"

namespace plugreg::tool {

inline constexpr int kExitSuccess = 0;
inline constexpr int kExitFailure = 1;
inline constexpr int kExitUsage = 2;

// The root key as regedit and reg.exe spell it.
extern const std::wstring kRootForPeople;

std::wstring wide(WideStringView text);
WideString codeUnits(const std::wstring& text);

// The text in double quotes.
std::wstring inQuotes(WideStringView text);
std::wstring inQuotes(const std::wstring& text);

// The platform's sentence for a status, without its final full stop.
std::wstring statusText(Status status);

// REG_SZ and the like; "type N" for a number without a name.
std::wstring typeName(DWORD type);

// Writes "plugreg: <sentence>" to stderr and returns kExitFailure.
int fail(const std::wstring& sentence);

// Writes "plugreg: <sentence>" to stderr, as a warning that changes no status.
void warn(const std::wstring& sentence);

}  // namespace plugreg::tool
