#pragma once
// A plugin list in each registry view. Wine, like 64-bit Windows below
// HKLM\Software, sends a 32-bit program's access below a key that has a
// Wow6432Node subkey into that subkey: with a Wow6432Node beside QuillDeskCare
// the 32-bit view has a plugin list of its own, which the library and the tool
// must leave alone. On 32-bit Windows there is one view, and the Wow6432Node
// tree is merely a key they never touch.

#include <windows.h>

#include <string>

#include "support/RawRegistry.h"

namespace testreg {

extern const std::wstring kThirtyTwoBitRoot;

// Whether this Windows has two registry views: 64-bit Windows (where a 64-bit
// program runs natively and a 32-bit one under WoW64); 32-bit Windows has one.
bool twoViews();

// plugin.a.dll's path as the given view of the root shows it.
std::wstring pathOfAInView(REGSAM view);

// Every key and value of the 32-bit view's plugin list.
TreeSnapshot thirtyTwoBitTree();

// The 32-bit view: plugin.a.dll (C:\32\a.dll) and plugin.z.dll, listed a, z.
// The 64-bit view: plugin.a.dll (C:\64\a.dll) and plugin.b.dll, listed b, a.
// Fails the test unless the views are apart as the platform makes them.
void plantAListInEachView();

}  // namespace testreg
