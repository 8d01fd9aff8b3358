// plugreg check: the diagnosis, as sentences or as JSON.

#include <nlohmann/json.hpp>

#include "Commands.h"
#include "Console.h"
#include "Diagnosis.h"
#include "ToolText.h"

namespace plugreg::tool {

int checkCommand(bool json) {
    const Diagnosis diagnosis = diagnosePluginTree();
    if (json) {
        nlohmann::json findings = nlohmann::json::array();
        for (const Finding& finding : diagnosis.findings) {
            findings.push_back({{"code", finding.code}, {"subject", toUtf8(finding.subject)}, {"message", toUtf8(finding.message)}});
        }
        std::wstring text;
        fromUtf8(findings.dump(2) + "\n", text);
        writeOut(text);
    } else if (!diagnosis.rootPresent) {
        writeOut(L"no plugins are registered for this user (" + kRootForPeople + L" does not exist)\n");
    } else if (diagnosis.findings.empty()) {
        writeOut(L"no problems found: " + std::to_wstring(diagnosis.pluginKeys) + L" plugin keys, " +
                 std::to_wstring(diagnosis.listedPaths) + L" listed\n");
    } else {
        std::wstring text;
        for (const Finding& finding : diagnosis.findings) {
            text += finding.message + L" [" + std::wstring(finding.code.begin(), finding.code.end()) + L"]\n";
        }
        writeOut(text);
    }
    return diagnosis.findings.empty() ? kExitSuccess : kExitFailure;
}

}  // namespace plugreg::tool
