/*
 * Decides whether a path's file-name part can follow the prefix in a plugin's key name, and builds
 * that name. pluginKeyNameFromParts asks keyNameProblem, which settles the empty, folder and
 * length cases and leaves the characters and reserved names to fileNameProblem. The first problem
 * found is the one reported, so the order of the checks matters. No state is kept, and callers
 * pass the path together with its file-name part.
 */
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

CodeUnit asciiUpper(CodeUnit unit) noexcept { return unit >= u'a' && unit <= u'z' ? CodeUnit(unit - u'a' + u'A') : unit; }

}  // namespace

// Windows opens the device, not a file, for these names in any folder, in
// any letter case, with or without an extension ("nul.dll", "Com1.tar.gz"),
// and with spaces before the extension ("CON .txt").
bool isDeviceName(WideStringView fileName) noexcept {
    // Without a dot, find gives npos and substr keeps the whole name; otherwise the stem ends at
    // the first dot, not the last.
    WideStringView stem = fileName.substr(0, fileName.find(u'.'));
    while (!stem.empty() && stem.back() == u' ') stem.remove_suffix(1);
    const auto is = [&](WideStringView device) {
        // The sizes are compared first because std::equal takes no end for device. Only the stem's
        // letters are raised, so device must be given in upper case.
        return stem.size() == device.size() &&
               std::equal(stem.begin(), stem.end(), device.begin(),
                          [](CodeUnit a, CodeUnit b) { return asciiUpper(a) == b; });
    };
    if (is(u"CON") || is(u"PRN") || is(u"AUX") || is(u"NUL")) return true;
    // The size test comes first so that stem[3] exists. "COM0" fails on its digit and "COM10" on
    // its five units, so neither counts as a device.
    if (stem.size() != 4 || stem[3] < u'1' || stem[3] > u'9') return false;
    const WideStringView word = stem.substr(0, 3);
    const auto wordIs = [&](WideStringView device) {
        return std::equal(word.begin(), word.end(), device.begin(), [](CodeUnit a, CodeUnit b) { return asciiUpper(a) == b; });
    };
    return wordIs(u"COM") || wordIs(u"LPT");
}

namespace {

KeyNameProblem fileNameProblem(WideStringView fileName) noexcept {
    if (fileName == u"." || fileName == u"..") return KeyNameProblem::DotName;
    // all_of is also true for an empty name, so back() below has a unit to read. Tested later, a
    // name of spaces would be reported as TrailingSpaceOrDot.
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
    if (isDeviceName(fileName)) return KeyNameProblem::DeviceName;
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
    // Without a default label, a compiler that warns about unhandled enumerators points here when
    // KeyNameProblem gains one.
    switch (problem) {
        case KeyNameProblem::DotName:
        case KeyNameProblem::OnlySpaces:
        case KeyNameProblem::TrailingSpaceOrDot:
        case KeyNameProblem::ForbiddenCharacter:
        case KeyNameProblem::ControlCharacter:
        case KeyNameProblem::DeviceName:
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
    // The prefix takes 7 of the 255 units, so a part of 248 units passes and one of 249 is
    // refused.
    if (fileNamePart.size() > kMaxFileNameUnits) return KeyNameProblem::TooLong;
    return fileNameProblem(fileNamePart);
}

std::optional<WideString> pluginKeyNameFromParts(WideStringView path, WideStringView fileNamePart, KeyNameUse use) {
    const KeyNameProblem problem = keyNameProblem(path, fileNamePart);
    // For "nul.dll", Removal gives "plugin.nul.dll" and Registration gives nothing. Empty,
    // NamesFolder and TooLong stop both uses.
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
