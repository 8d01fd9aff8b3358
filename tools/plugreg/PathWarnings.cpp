/*
 * Finds what may later go wrong with a stored path, taking the questions in the order in which
 * they depend on one another: variables this process lacks, then relativity, then what the disk
 * holds. pathWarnings drives the other functions, expands the path after the first question and
 * returns at the first finding, so one path earns at most one warning. The environment and the
 * disk are only read.
 */
#include "PathWarnings.h"

#include <windows.h>

#include <algorithm>

#include "ToolText.h"
#include "api/EnvironmentExpansion.h"
#include "registry/WideCast.h"

namespace plugreg::tool {

// A defined reference uses up both of its signs, an undefined one only the first: in %A%B% with
// only B defined, %A% is recorded and the middle sign then opens %B%. A sign without a partner
// ends the scan.
std::vector<WideString> undefinedVariables(const WideString& text) {
    std::vector<WideString> undefined;
    std::size_t open = text.find(u'%');
    while (open != WideString::npos) {
        const std::size_t close = text.find(u'%', open + 1);
        if (close == WideString::npos) break;
        const WideString name = text.substr(open + 1, close - open - 1);
        bool defined = true;
        if (!name.empty()) {
            // A stale error code from an earlier call could pass for a missing variable, so it is
            // cleared before the return value and the error are read together.
            SetLastError(ERROR_SUCCESS);
            defined = GetEnvironmentVariableW(asWide(name.c_str()), nullptr, 0) != 0 ||
                      GetLastError() != ERROR_ENVVAR_NOT_FOUND;
        }
        if (defined) {
            open = text.find(u'%', close + 1);
            continue;
        }
        const WideString reference = u"%" + name + u"%";
        if (std::find(undefined.begin(), undefined.end(), reference) == undefined.end()) undefined.push_back(reference);
        // Left unexpanded, its closing sign may open the next reference.
        open = close;
    }
    return undefined;
}

std::wstring joinedNames(const std::vector<WideString>& names) {
    std::wstring text;
    for (std::size_t i = 0; i < names.size(); ++i) {
        if (i > 0) text += i + 1 == names.size() ? L" and " : L", ";
        text += wide(names[i]);
    }
    return text;
}

bool isRelativePath(const WideString& path) {
    const auto separator = [](CodeUnit unit) { return unit == u'\\' || unit == u'/'; };
    if (path.size() >= 2 && separator(path[0]) && separator(path[1])) return false;  // \\server\share, \\?\ ...
    const bool letter = path.size() >= 3 && ((path[0] >= u'A' && path[0] <= u'Z') || (path[0] >= u'a' && path[0] <= u'z'));
    // C:file and \file count as relative too, since Windows completes both from the process's
    // current folder or drive.
    return !(letter && path[1] == u':' && separator(path[2]));
}

std::vector<std::wstring> pathWarnings(const WideString& subject, const WideString& path) {
    std::vector<std::wstring> warnings;
    const std::wstring who = wide(subject) + L": its path " + inQuotes(path);
    const std::vector<WideString> undefined = undefinedVariables(path);
    // With a reference left in the text, the later checks would test a path that is not the final
    // one.
    if (!undefined.empty()) {
        warnings.push_back(who + L" uses " + joinedNames(undefined) +
                           (undefined.size() == 1 ? L", an environment variable" : L", environment variables") +
                           L" not defined here; the application's environment must define it");
        return warnings;
    }
    const ExpandedPath expanded = expandEnvironment(path);
    if (expanded.status != ExpansionStatus::Expanded || expanded.path.empty()) return warnings;
    if (isRelativePath(expanded.path)) {
        // substr(7) takes "plugin." off, so plugin.Alpha.dll suggests C:\Plugins\Alpha.dll; a
        // subject shorter than seven units would make it throw.
        warnings.push_back(who + L" is relative: the application finds the file only when its current folder holds "
                                 L"it; give the whole path, such as C:\\Plugins\\" + wide(subject.substr(7)));
        return warnings;
    }
    const DWORD attributes = GetFileAttributesW(asWide(expanded.path.c_str()));
    if (attributes == INVALID_FILE_ATTRIBUTES) {
        warnings.push_back(who + L" names no existing file (yet); the application cannot load it until it is there");
    } else if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        warnings.push_back(who + L" names a folder, not a file");
    }
    return warnings;
}

}  // namespace plugreg::tool
