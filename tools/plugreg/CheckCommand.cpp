// plugreg check: the diagnosis, as sentences or as JSON.

#include "Commands.h"
#include "Console.h"
#include "Diagnosis.h"
#include "FindingOutput.h"
#include "ToolText.h"

namespace plugreg::tool {

int checkCommand(bool json, std::uint16_t hostMachine) {
    const Diagnosis diagnosis = diagnosePluginTree(hostMachine);
    if (json) {
        writeOut(jsonText(findingsJson(diagnosis.findings)));
    } else if (!diagnosis.rootPresent) {
        writeOut(L"no plugins are registered for this user (" + kRootForPeople + L" does not exist)\n");
    } else if (diagnosis.findings.empty()) {
        writeOut(L"no problems found: " + std::to_wstring(diagnosis.pluginKeys) + L" plugin keys, " +
                 std::to_wstring(diagnosis.listedPaths) + L" listed\n");
    } else {
        std::wstring text;
        for (const Finding& finding : diagnosis.findings) text += findingLine(finding) + L"\n";
        writeOut(text);
    }
    // Warnings alone do not stop a plugin from loading.
    return anyFault(diagnosis.findings) ? kExitFailure : kExitSuccess;
}

}  // namespace plugreg::tool
