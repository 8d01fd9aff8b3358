/*
 * Turns the library's reasons for refusing a path into text for people. The verdict comes from
 * pluginKeyNameProblem or registrationPathProblem; the code here only picks the words, adding the
 * lengths and limits that explain it. One function looks at the file name alone, the other at the
 * path as a whole, so a path can pass one and be refused by the other.
 */
#include "KeyNameWords.h"

#include <windows.h>

#include "api/PathNames.h"
#include "core/FileNamePart.h"
#include "core/PluginKeyName.h"
#include "ToolText.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

// Meant for a path already known to give no key name: it returns text even when the problem is
// None, so the result cannot serve as a test.
std::wstring whyPathHasNoKeyName(const std::wstring& path) {
    const WideStringView part = fileNamePart(viewOf(path.c_str()));
    const std::wstring fileName(asWide(part.data()), part.size());
    switch (pluginKeyNameProblem(path.c_str())) {
        case KeyNameProblem::NamesFolder:
            return L"the path \"" + path + L"\" names a folder (it ends in a separator), not a plugin file";
        case KeyNameProblem::TooLong:
            // Lengths are in UTF-16 code units, so a character outside the basic plane, such as an
            // emoji, counts as two.
            return L"the file name has " + std::to_wstring(fileName.size()) +
                   L" code units, but a plugin key name holds at most " + std::to_wstring(kMaxFileNameUnits) +
                   L" after \"plugin.\" (the registry's limit is 255)";
        case KeyNameProblem::DotName:
            return L"the file name \"" + fileName + L"\" is \".\" or \"..\", which names a folder, not a file";
        case KeyNameProblem::TrailingSpaceOrDot:
            return L"the file name \"" + fileName + L"\" ends in a space or a dot, which no Windows file name does";
        case KeyNameProblem::OnlySpaces:
            return L"the file name \"" + fileName + L"\" is only spaces, which no Windows file name is";
        case KeyNameProblem::ForbiddenCharacter:
            return L"the file name \"" + fileName + L"\" holds one of < > : \" / \\ | ? *, which Windows forbids in file names"
                   L" (is the path wrapped in quotes?)";
        case KeyNameProblem::ControlCharacter:
            // Unlike its neighbours this text leaves the name out, so the control character is not
            // copied into the message.
            return L"the file name holds a control character (below U+0020), which Windows forbids in file names";
        case KeyNameProblem::DeviceName:
            return L"the file name \"" + fileName + L"\" is a device name (CON, PRN, AUX, NUL, COM1-9, LPT1-9, with or "
                   L"without an extension), which Windows opens as the device, never as a file";
        // Both leave the switch for the general wording below, which tells an empty path from one
        // without a file name.
        case KeyNameProblem::Empty:
        case KeyNameProblem::None:
            break;
    }
    return path.empty() ? L"the path is empty" : L"the path has no file name";
}

std::wstring whyRegistrationRefusesPath(const std::wstring& path) {
    switch (registrationPathProblem(codeUnits(path))) {
        case PathProblem::TooLong:
            return L"the path has " + std::to_wstring(path.size()) + L" code units, more than the " +
                   std::to_wstring(kMaxPathUnits) + L" that any Windows function takes";
        case PathProblem::ControlCharacter:
            return L"the path holds a control character (below U+0020), which no Windows file or folder name has";
        case PathProblem::None:
            break;
    }
    // Empty means no objection, so here, unlike above, the caller can test the result.
    return std::wstring();
}

}  // namespace plugreg::tool
