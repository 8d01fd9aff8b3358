/*
 * Renders findings as text lines or JSON, converting wide strings to UTF-8 for the JSON library
 * and back in jsonText for the console.
 */
#include "FindingOutput.h"

#include "Console.h"

namespace plugreg::tool {

// The code is widened character by character, which is right only while codes are plain ASCII.
std::wstring findingLine(const Finding& finding) {
    return (finding.severity == Severity::Warning ? L"warning: " : L"") + finding.message + L" [" +
           std::wstring(finding.code.begin(), finding.code.end()) + L"]";
}

nlohmann::json findingJson(const Finding& finding) {
    nlohmann::json item{{"code", finding.code},
                        {"severity", finding.severity == Severity::Fault ? "fault" : "warning"},
                        {"subject", toUtf8(finding.subject)},
                        {"message", toUtf8(finding.message)}};
    // The path decides for all three fields: without one, found and action are left out even if
    // set.
    if (!finding.path.empty()) {
        item["path"] = toUtf8(finding.path);
        item["found"] = toUtf8(finding.found);
        item["action"] = toUtf8(finding.action);
    }
    return item;
}

nlohmann::json findingsJson(const std::vector<Finding>& findings) {
    // Made an array explicitly, so that no findings give [] and not null.
    nlohmann::json items = nlohmann::json::array();
    for (const Finding& finding : findings) items.push_back(findingJson(finding));
    return items;
}

std::wstring jsonText(const nlohmann::json& document) {
    std::wstring text;
    fromUtf8(document.dump(2) + "\n", text);
    return text;
}

}  // namespace plugreg::tool
