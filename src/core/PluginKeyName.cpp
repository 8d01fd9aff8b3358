#include "PluginKeyName.h"

#include <algorithm>

#include "KeyNameCase.h"

namespace plugreg {

namespace {

bool isForbiddenInFileNames(CodeUnit unit) noexcept {
    constexpr WideStringView kForbidden = u"<>:\"/\\|?*";
    return kForbidden.find(unit) != WideStringView::npos;
}

bool isControlCharacter(CodeUnit unit) noexcept { return unit < u' '; }

KeyNameProblem fileNameProblem(WideStringView fileName) noexcept {
    if (fileName == u"." || fileName == u"..") return KeyNameProblem::DotName;
    if (std::all_of(fileName.begin(), fileName.end(), [](CodeUnit unit) { return unit == u' '; })) {
        return KeyNameProblem::OnlySpaces;
    }
    if (fileName.back() == u' ' || fileName.back() == u'.') return KeyNameProblem::TrailingSpaceOrDot;
    if (std::any_of(fileName.begin(), fileName.end(), isForbiddenInFileNames)) {
        return KeyNameProblem::ForbiddenCharacter;
    }
    if (std::any_of(fileName.begin(), fileName.end(), isControlCharacter)) {
        return KeyNameProblem::ControlCharacter;
    }
    return KeyNameProblem::None;
}

}  // namespace

bool hasPluginKeyPrefix(WideStringView keyName) noexcept {
    return keyName.size() >= kPluginKeyPrefix.size() && sameKeyName(keyName.substr(0, kPluginKeyPrefix.size()), kPluginKeyPrefix);
}

PathProblem registrationPathProblem(WideStringView path) noexcept {
    if (path.size() > kMaxPathUnits) return PathProblem::TooLong;
    if (std::any_of(path.begin(), path.end(), isControlCharacter)) return PathProblem::ControlCharacter;
    return PathProblem::None;
}

bool isUnfitFileName(KeyNameProblem problem) noexcept {
    switch (problem) {
        case KeyNameProblem::DotName:
        case KeyNameProblem::OnlySpaces:
        case KeyNameProblem::TrailingSpaceOrDot:
        case KeyNameProblem::ForbiddenCharacter:
        case KeyNameProblem::ControlCharacter:
            return true;
        case KeyNameProblem::None:
        case KeyNameProblem::Empty:
        case KeyNameProblem::NamesFolder:
        case KeyNameProblem::TooLong:
            return false;
    }
    return false;
}

KeyNameProblem keyNameProblem(WideStringView path, WideStringView fileNamePart) noexcept {
    if (fileNamePart.empty() || path.empty()) return KeyNameProblem::Empty;
    const CodeUnit last = path.back();
    if (last == u'\\' || last == u'/') return KeyNameProblem::NamesFolder;
    if (fileNamePart.size() > kMaxFileNameUnits) return KeyNameProblem::TooLong;
    return fileNameProblem(fileNamePart);
}

std::optional<WideString> pluginKeyNameFromParts(WideStringView path, WideStringView fileNamePart, KeyNameUse use) {
    const KeyNameProblem problem = keyNameProblem(path, fileNamePart);
    const bool accepted =
        problem == KeyNameProblem::None || (use == KeyNameUse::Removal && isUnfitFileName(problem));
    if (!accepted) return std::nullopt;
    WideString name;
    name.reserve(kPluginKeyPrefix.size() + fileNamePart.size());
    name += kPluginKeyPrefix;
    name += fileNamePart;
    return name;
}

}  // namespace plugreg
