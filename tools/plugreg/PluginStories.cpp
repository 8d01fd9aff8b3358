// plugreg list --long and plugreg show: each plugin's whole story in one place:
// where the listing shows it, its path as stored and expanded, what its file
// is, and what check finds about it.

#include <algorithm>

#include "Commands.h"
#include "Console.h"
#include "Diagnosis.h"
#include "FindingOutput.h"
#include "PluginTree.h"
#include "ToolText.h"
#include "core/KeyNameCase.h"

namespace plugreg::tool {

namespace {

// Compares names as the registry does, so a subject in other letter case still counts. The
// pointers lead into diagnosis.findings and hold only while that diagnosis lives unchanged.
std::vector<const Finding*> findingsAbout(const Diagnosis& diagnosis, const WideString& name) {
    std::vector<const Finding*> about;
    for (const Finding& finding : diagnosis.findings) {
        if (sameKeyName(codeUnits(finding.subject), name)) about.push_back(&finding);
    }
    return about;
}

// A key that the order list names more than once has several positions: 0 and 3 give "0,3". A key
// without a position gives "-".
std::wstring positionsText(const PluginRecord& record) {
    if (record.positions.empty()) return L"-";
    std::wstring text;
    for (const std::size_t position : record.positions) text += (text.empty() ? L"" : L",") + std::to_wstring(position);
    return text;
}

// An empty type stands for a PluginPath that could not be read, and the stored line says so. The
// expanded and file lines are left out when there is nothing to show, while at least one check
// line always appears.
std::wstring storyText(const Diagnosis& diagnosis, const PluginRecord& record) {
    const std::wstring indent(3, L' ');
    std::wstring text = positionsText(record) + L"  " + wide(record.name) + (record.positions.empty() ? L" (not listed)" : L"") + L"\n";
    text += indent + L"stored:   " + (record.type.empty() ? L"(no readable PluginPath)" : withControlsShown(record.storedPath) + L" (" + record.type + L")") + L"\n";
    if (!record.expandedPath.empty()) text += indent + L"expanded: " + withControlsShown(record.expandedPath) + L"\n";
    if (!record.image.empty()) text += indent + L"file:     " + record.image + L"\n";
    const std::vector<const Finding*> about = findingsAbout(diagnosis, record.name);
    if (about.empty()) text += indent + L"check:    no problems found\n";
    // The key and the file stand above already: a file's finding says what was found and what to do.
    for (const Finding* finding : about) {
        // Works on a copy, because the diagnosis is const and its full message, with key and file,
        // is still what other output uses.
        Finding shown = *finding;
        if (!shown.path.empty()) shown.message = shown.found + L"; " + shown.action;
        text += indent + L"check:    " + findingLine(shown) + L"\n";
    }
    return text;
}

// Unlike the text form, this keeps every field even when it is empty, and passes the findings on
// with their messages unshortened. A plugin that is not listed has an empty positions array.
nlohmann::json storyJson(const Diagnosis& diagnosis, const PluginRecord& record) {
    nlohmann::json findings = nlohmann::json::array();
    for (const Finding* finding : findingsAbout(diagnosis, record.name)) findings.push_back(findingJson(*finding));
    return {{"positions", record.positions},
            {"name", toUtf8(wide(record.name))},
            {"storedPath", toUtf8(record.storedPath)},
            {"type", toUtf8(record.type)},
            {"expandedPath", toUtf8(record.expandedPath)},
            {"image", toUtf8(record.image)},
            {"findings", findings}};
}

// The listed plugins in listing order, then the others by name.
std::vector<const PluginRecord*> inListingOrder(const Diagnosis& diagnosis) {
    std::vector<const PluginRecord*> records;
    for (const PluginRecord& record : diagnosis.plugins) records.push_back(&record);
    // Positions 2, none and 0 come out as 0, 2, none. The first test also guards front(), which
    // must not be called on an empty vector. Two unlisted records compare as equal, so the stable
    // sort leaves them as they stand in diagnosis.plugins, and their order by name rests on that.
    std::stable_sort(records.begin(), records.end(), [](const PluginRecord* a, const PluginRecord* b) {
        if (a->positions.empty() || b->positions.empty()) return !a->positions.empty() && b->positions.empty();
        return a->positions.front() < b->positions.front();
    });
    return records;
}

// Callers ask this before using the plugins: otherwise a root that cannot be read would look like
// one without plugins. The message is already printed when this returns a failure, so they only
// have to exit.
int unreadableRoot(const Diagnosis& diagnosis) {
    for (const Finding& finding : diagnosis.findings) {
        if (finding.code == "root-unreadable") return fail(finding.message);
    }
    return kExitSuccess;
}

}  // namespace

int longListCommand(bool json, std::uint16_t hostMachine) {
    const Diagnosis diagnosis = diagnosePluginTree(hostMachine);
    if (unreadableRoot(diagnosis) != kExitSuccess) return kExitFailure;
    const std::vector<const PluginRecord*> records = inListingOrder(diagnosis);
    if (json) {
        // One object for each plugin; findings that concern no one plugin appear in the text form
        // alone.
        nlohmann::json stories = nlohmann::json::array();
        for (const PluginRecord* record : records) stories.push_back(storyJson(diagnosis, *record));
        writeOut(jsonText(stories));
        return kExitSuccess;
    }
    std::wstring text;
    for (const PluginRecord* record : records) text += storyText(diagnosis, *record);
    // What concerns no one plugin, such as the order list itself.
    for (const Finding& finding : diagnosis.findings) {
        // The same comparison as in findingsAbout, so a finding is printed either within a story
        // or here, not in both places and not in neither.
        const bool aboutAPlugin = std::any_of(records.begin(), records.end(), [&](const PluginRecord* record) {
            return sameKeyName(codeUnits(finding.subject), record->name);
        });
        if (!aboutAPlugin) text += L"check: " + findingLine(finding) + L"\n";
    }
    writeOut(text);
    return kExitSuccess;
}

int showCommand(const std::wstring& plugin, bool json, std::uint16_t hostMachine) {
    const Diagnosis diagnosis = diagnosePluginTree(hostMachine);
    if (unreadableRoot(diagnosis) != kExitSuccess) return kExitFailure;
    PluginKeySet keys;
    for (const PluginRecord& record : diagnosis.plugins) keys.insert(record.name);
    const std::optional<WideString> name = keyNamedByArgument(plugin, keys);
    // keyNamedByArgument returns the spelling held in keys, which came from these same records, so
    // an exact comparison is enough. When it returns nothing, no record matches and the command
    // ends in the same failure as for an unknown name.
    const auto record = std::find_if(diagnosis.plugins.begin(), diagnosis.plugins.end(),
                                     [&](const PluginRecord& each) { return name && each.name == *name; });
    if (record == diagnosis.plugins.end()) return fail(L"no plugin " + inQuotes(plugin) + L" is registered");
    writeOut(json ? jsonText(storyJson(diagnosis, *record)) : storyText(diagnosis, *record));
    return kExitSuccess;
}

}  // namespace plugreg::tool
