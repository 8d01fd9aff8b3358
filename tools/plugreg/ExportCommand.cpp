// plugreg export: the user's plugins as a file that import reads back.

#include <windows.h>

#include "Commands.h"
#include "Console.h"
#include "ExportedSet.h"
#include "FileText.h"
#include "PluginFile.h"
#include "PluginTree.h"
#include "ToolText.h"

namespace plugreg::tool {

int exportCommand(const std::wstring& file) {
    if (!file.empty()) {
        // Said before anything is read, so that a mistyped target costs nothing.
        if (const std::wstring why = whyNoPlaceForFile(file); !why.empty()) return fail(L"cannot export: " + why);
    }
    ExportedSet set;
    {
        // One state of the keys and the order list, as the listing sees one.
        const ReadLock lock;
        if (rootState() == RootState::Refused) {
            return fail(L"cannot export: the plugin list at " + kRootForPeople +
                        L" cannot be opened for reading (access refused)");
        }
        set = exportCurrentSet();
    }
    for (const auto* notes : {&set.notPlugins, &set.leftOut, &set.renamed}) {
        for (const std::wstring& note : *notes) warn(note);
    }

    const std::string text = renderPluginFile(set.entries);
    if (file.empty()) {
        std::wstring wideText;
        fromUtf8(text, wideText);
        writeOut(wideText);
    } else {
        const Status written = writeWholeFile(file, text);
        if (written != ERROR_SUCCESS) {
            return fail(L"cannot write " + inQuotes(file) + L" (" + statusText(written) +
                        L"); a file that was there is as it was");
        }
        writeOut(L"exported " + std::to_wstring(set.entries.size()) +
                 (set.entries.size() == 1 ? L" plugin to " : L" plugins to ") + file + L"\n");
    }
    return set.leftOut.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace plugreg::tool
