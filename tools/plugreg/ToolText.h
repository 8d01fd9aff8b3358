#pragma once
// Words the commands share: names as people read them, the registry's
// statuses and types in words, and the one way a command reports a failure.

#include <windows.h>

#include <cstddef>
#include <string>
#include <utility>
#include <vector>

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

// The text with each control character (below U+0020) written as <U+000A>
// and the like, so that a line break in a path shows instead of breaking the
// line; no Windows path holds '<', so the form is never a path's own text.
std::wstring withControlsShown(const std::wstring& text);

// The text in double quotes, its control characters shown.
std::wstring inQuotes(WideStringView text);
std::wstring inQuotes(const std::wstring& text);

// The platform's sentence for a status, without its final full stop.
std::wstring statusText(Status status);

// REG_SZ and the like; "type N" for a number without a name.
std::wstring typeName(DWORD type);

// Messages about one run, of which at most kMessageLimit are kept (and
// shown); the others are only counted, so that a file with a million faults
// neither fills the memory nor floods the screen.
inline constexpr std::size_t kMessageLimit = 100;

template <typename Message>
class CappedMessages {
public:
    void add(Message message) {
        if (kept_.size() < kMessageLimit) {
            kept_.push_back(std::move(message));
        } else {
            ++more_;
        }
    }
    bool empty() const noexcept { return kept_.empty(); }
    const std::vector<Message>& kept() const noexcept { return kept_; }
    std::size_t more() const noexcept { return more_; }  // added but not kept

private:
    std::vector<Message> kept_;
    std::size_t more_ = 0;
};

// 100,000: a count with its thousands grouped, as the messages write them.
std::wstring withThousands(std::size_t count);

// "and 12 more", for the messages past the limit.
std::wstring andMore(std::size_t more);

// Writes "plugreg: <sentence>" to stderr and returns kExitFailure.
int fail(const std::wstring& sentence);

// Writes "plugreg: <sentence>" to stderr, as a warning that changes no status.
void warn(const std::wstring& sentence);

}  // namespace plugreg::tool
