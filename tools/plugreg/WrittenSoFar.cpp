/*
 * Keeps three counters for the whole process, raised by the recording functions and turned into a
 * sentence by summary. Nothing resets them, so they cover everything recorded since the start.
 * Recording only increments a number, while summary builds strings and so can throw when memory is
 * short.
 */
#include "WrittenSoFar.h"

#include <cstddef>

namespace plugreg::tool::written {

namespace {

std::size_t orderListWrites = 0;
std::size_t pathWrites = 0;
std::size_t keyRemovals = 0;

std::wstring counted(std::size_t count, const wchar_t* one, const wchar_t* many) {
    return std::to_wstring(count) + L" " + (count == 1 ? one : many);
}

}  // namespace

void orderList() noexcept { ++orderListWrites; }
void pluginPath() noexcept { ++pathWrites; }
void keyRemoved() noexcept { ++keyRemovals; }
bool anything() noexcept { return orderListWrites + pathWrites + keyRemovals > 0; }

std::wstring summary() {
    std::wstring text;
    const auto add = [&text](const std::wstring& part) { text += (text.empty() ? L"" : L", ") + part; };
    // Only whether this counter is above zero matters; repeated writes read the same.
    if (orderListWrites > 0) add(L"the order list PluginsSeq was written");
    if (pathWrites > 0) add(counted(pathWrites, L"plugin path was written", L"plugin paths were written"));
    if (keyRemovals > 0) add(counted(keyRemovals, L"plugin key was removed", L"plugin keys were removed"));
    return text.empty() ? L"nothing was changed" : text;
}

}  // namespace plugreg::tool::written
