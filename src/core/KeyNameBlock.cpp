#include "KeyNameBlock.h"

#include <algorithm>

#include "StoredOrderList.h"

namespace plugreg {

void KeyNameBlock::add(WideStringView name) {
    if (name.empty()) return;
    text_.append(name);
    text_ += u'\0';
}

KeyNameViews KeyNameBlock::ascending() const {
    KeyNameViews names;
    forEachOrderListEntry(WideStringView(text_), [&names](WideStringView name, bool) { names.push_back(name); });
    // An enumeration that meets a key twice (keys added while it ran) gives
    // its name twice; the set of keys holds it once.
    // Mostly in order already: the registry enumerates in its own (case-blind) order.
    if (!std::is_sorted(names.begin(), names.end())) std::sort(names.begin(), names.end());
    names.erase(std::unique(names.begin(), names.end()), names.end());
    return names;
}

}  // namespace plugreg
