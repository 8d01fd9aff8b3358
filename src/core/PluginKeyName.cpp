#include "PluginKeyName.h"

namespace plugreg {

std::optional<WideString> pluginKeyNameFromParts(WideStringView path, WideStringView fileNamePart) {
    if (fileNamePart.empty() || path.empty()) return std::nullopt;
    const CodeUnit last = path.back();
    if (last == u'\\' || last == u'/') return std::nullopt;
    if (fileNamePart.size() > kMaxFileNameUnits) return std::nullopt;

    WideString name;
    name.reserve(kPluginKeyPrefix.size() + fileNamePart.size());
    name += kPluginKeyPrefix;
    name += fileNamePart;
    return name;
}

}  // namespace plugreg
