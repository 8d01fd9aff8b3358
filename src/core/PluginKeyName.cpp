#include "PluginKeyName.h"

namespace plugreg {

KeyNameProblem keyNameProblem(WideStringView path, WideStringView fileNamePart) noexcept {
    if (fileNamePart.empty() || path.empty()) return KeyNameProblem::Empty;
    const CodeUnit last = path.back();
    if (last == u'\\' || last == u'/') return KeyNameProblem::NamesFolder;
    if (fileNamePart.size() > kMaxFileNameUnits) return KeyNameProblem::TooLong;
    return KeyNameProblem::None;
}

std::optional<WideString> pluginKeyNameFromParts(WideStringView path, WideStringView fileNamePart) {
    if (keyNameProblem(path, fileNamePart) != KeyNameProblem::None) return std::nullopt;

    WideString name;
    name.reserve(kPluginKeyPrefix.size() + fileNamePart.size());
    name += kPluginKeyPrefix;
    name += fileNamePart;
    return name;
}

}  // namespace plugreg
