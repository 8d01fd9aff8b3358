#pragma once
// Key names gathered one by one into one block of text, then seen as views in
// ascending order: the thousands of names of an enumeration without an
// allocation for each.

#include "OrderRules.h"
#include "WideString.h"

namespace plugreg {

class KeyNameBlock {
public:
    // An empty name is no key's name and is not kept.
    void add(WideStringView name);

    // The distinct names in code-unit order, as views into this block; valid
    // while the block lives and is given no more names.
    KeyNameViews ascending() const;

private:
    WideString text_;  // each name followed by a NUL
};

}  // namespace plugreg
