/*
 * Reads two kinds of stored registry value and sorts each result into an outcome that callers can
 * report without touching the registry again. Both functions take the same path: readStoredValue
 * fetches the raw data and fills in the status, the matching validator judges type and length, and
 * the units are decoded only once that has passed. Each failure returns early, leaving the later
 * fields at their defaults.
 */
#include "StoredValue.h"

#include <algorithm>

#include "core/StoredOrderList.h"
#include "core/ValueValidation.h"
#include "registry/RegistryLayout.h"

namespace plugreg::tool {

StoredPluginPath readStoredPluginPath(HKEY plugin) {
    using Outcome = StoredPluginPath::Outcome;
    StoredPluginPath path;
    const std::optional<StoredValue> value = readStoredValue(plugin, kPluginPathValueName, path.status);
    if (!value) {
        path.outcome = path.status == ERROR_FILE_NOT_FOUND ? Outcome::Missing : Outcome::Unreadable;
        return path;
    }
    path.type = value->type;
    path.byteLength = value->byteLength;
    std::uint32_t units = 0;
    if (validatePluginPathValue(value->type, value->units.data(), value->byteLength, units) != kStatusSuccess) {
        // The validator's failing status is not passed on, so the type is tested again to tell a
        // wrong type from bad data.
        path.outcome = value->type != REG_SZ && value->type != REG_EXPAND_SZ ? Outcome::WrongType : Outcome::Malformed;
        return path;
    }
    const auto end = std::find(value->units.begin(), value->units.begin() + units, u'\0');
    path.text.assign(value->units.begin(), end);
    // The units include the closing NUL: "ab" gives 3 units and 2 characters, not cut, while "a",
    // NUL, "b", NUL gives 4 and 1, cut. Testing for 0 first keeps the unsigned subtraction from
    // wrapping.
    path.cut = units > 0 && path.text.size() < units - 1;
    path.outcome = path.text.empty() ? Outcome::Empty : Outcome::Usable;
    return path;
}

StoredOrderListValue readStoredOrderListValue(HKEY root) {
    using Outcome = StoredOrderListValue::Outcome;
    StoredOrderListValue list;
    const std::optional<StoredValue> value = readStoredValue(root, kPluginsSeqValueName, list.status);
    if (!value) {
        list.outcome = list.status == ERROR_FILE_NOT_FOUND ? Outcome::Missing : Outcome::Unreadable;
        return list;
    }
    list.type = value->type;
    std::uint32_t units = 0;
    if (validateOrderListValue(value->type, value->units.data(), value->byteLength, units) != kStatusSuccess) {
        list.outcome = value->type != REG_MULTI_SZ ? Outcome::WrongType : Outcome::Malformed;
        return list;
    }
    list.entries = decodeOrderList(WideStringView(value->units.data(), units));
    list.outcome = Outcome::Valid;
    return list;
}

}  // namespace plugreg::tool
