#include "ToolActions.h"

#include <windows.h>

#include <algorithm>
#include <new>
#include <vector>

#include "Commands.h"
#include "Console.h"
#include "PluginTree.h"
#include "Resources.h"
#include "ToolText.h"
#include "UiText.h"
#include "core/KeyNameCase.h"
#include "core/PeImage.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryLayout.h"

namespace plugreg::manager {

namespace {

std::vector<std::wstring> linesOf(const std::wstring& text, bool dropToolPrefix) {
    static const std::wstring prefix = L"plugreg: ";
    std::vector<std::wstring> lines;
    std::size_t start = 0;
    while (start < text.size()) {
        std::size_t end = text.find(L'\n', start);
        if (end == std::wstring::npos) end = text.size();
        std::wstring line = text.substr(start, end - start);
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        if (dropToolPrefix && line.compare(0, prefix.size(), prefix) == 0) line.erase(0, prefix.size());
        lines.push_back(std::move(line));
        start = end + 1;
    }
    return lines;
}

template <typename Command>
ActionResult run(Command&& command) {
    ActionResult result;
    tool::CapturedText captured;
    int status = tool::kExitFailure;
    try {
        status = command();
    } catch (const std::bad_alloc&) {
        (void)tool::writeError(L"plugreg: " + loadText(IDS_OUT_OF_MEMORY) + L"\n");
    } catch (const std::exception&) {
        (void)tool::writeError(L"plugreg: " + loadText(IDS_INTERNAL_ERROR) + L"\n");
    }
    result.succeeded = status == tool::kExitSuccess;
    result.lines = linesOf(captured.out(), false);
    result.messages = linesOf(captured.err(), true);
    return result;
}

// The file name that names the key: remove takes a path, and a file name
// alone names the same plugin in any folder.
std::wstring fileNameOfKey(const std::wstring& keyName) {
    static const std::wstring prefix = L"plugin.";
    if (keyName.size() > prefix.size() && sameKeyName(tool::codeUnits(keyName.substr(0, prefix.size())),
                                                      tool::codeUnits(prefix))) {
        return keyName.substr(prefix.size());
    }
    return keyName;
}

// HKEY_CURRENT_USER redirected to a scratch key holding a copy of the plugin
// list, for as long as it lives; then the copy is deleted.
class RehearsalProfile {
public:
    RehearsalProfile() {
        scratchPath_ = L"Software\\PluginManagerRehearsal\\" + std::to_wstring(GetCurrentProcessId());
        const std::wstring rootPath = tool::wide(WideStringView(kPluginsRootPath));
        RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath_.c_str());
        if (RegCreateKeyExW(HKEY_CURRENT_USER, scratchPath_.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY,
                            nullptr, &scratch_, nullptr) != ERROR_SUCCESS) {
            return;
        }
        HKEY source = nullptr;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, rootPath.c_str(), 0, KEY_READ | KEY_WOW64_64KEY, &source) == ERROR_SUCCESS) {
            HKEY copy = nullptr;
            if (RegCreateKeyExW(scratch_, rootPath.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                                &copy, nullptr) == ERROR_SUCCESS) {
                copied_ = RegCopyTreeW(source, nullptr, copy) == ERROR_SUCCESS;
                RegCloseKey(copy);
            }
            RegCloseKey(source);
        } else {
            copied_ = true;  // no list to copy: the rehearsal starts from none, as the import would
        }
        redirected_ = copied_ && RegOverridePredefKey(HKEY_CURRENT_USER, scratch_) == ERROR_SUCCESS;
    }
    ~RehearsalProfile() {
        if (redirected_) RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
        if (scratch_) RegCloseKey(scratch_);
        RegDeleteTreeW(HKEY_CURRENT_USER, scratchPath_.c_str());
    }
    RehearsalProfile(const RehearsalProfile&) = delete;
    RehearsalProfile& operator=(const RehearsalProfile&) = delete;

    bool ready() const { return redirected_; }

private:
    std::wstring scratchPath_;
    HKEY scratch_ = nullptr;
    bool copied_ = false;
    bool redirected_ = false;
};

// The import itself, with or without plugreg's backup of the plugins first.
ActionResult runImport(const std::wstring& file, bool backup) {
    return run([&] { return tool::importCommand(file, false, backup); });
}

}  // namespace

ActionResult addPlugin(const std::wstring& path, std::optional<std::int32_t> position) {
    return run([&] { return tool::addCommand(path, position); });
}

ActionResult removePlugin(const std::wstring& keyName) {
    return run([&] { return tool::removeCommand(fileNameOfKey(keyName)); });
}

ActionResult movePlugin(const std::wstring& keyName, std::int32_t position) {
    return run([&] { return tool::moveCommand(keyName, position); });
}

ActionResult repairPluginList(bool dryRun) {
    return run([&] { return tool::repairCommand(dryRun); });
}

ActionResult exportPlugins(const std::wstring& file) {
    return run([&] { return tool::exportCommand(file); });
}

ActionResult importPlugins(const std::wstring& file) {
    return runImport(file, true);
}

ActionResult checkReport() {
    ActionResult report = run([] { return tool::checkCommand(false, kMachineX86); });
    // The check's exit status says whether it found something, not whether it ran.
    report.succeeded = true;
    return report;
}

ActionResult rehearseImport(const std::wstring& file) {
    // A list that refuses reading is refused by the import itself, before it changes anything.
    // The copy is thrown away: no backup of it.
    if (tool::rootState() == tool::RootState::Refused) return runImport(file, false);
    const RehearsalProfile profile;
    if (!profile.ready()) {
        ActionResult failed;
        failed.messages.push_back(loadText(IDS_NO_REHEARSAL));
        return failed;
    }
    return runImport(file, false);
}

std::optional<std::int32_t> positionBeside(const std::wstring& neighbour, const std::wstring& moving, bool after) {
    PluginKeySet keys;
    if (!collectPluginKeyNames(keys)) return std::nullopt;
    PluginSeq order;
    (void)loadPluginsSeq(order);
    // Positions are lines of the listing, as move and add take them: the
    // neighbour's line in the listing without the plugin that moves.
    dropFromOrderList(order, tool::codeUnits(moving));
    const std::optional<std::size_t> line =
        tool::listedPositionIn(order, tool::listablePaths(keys), tool::codeUnits(neighbour));
    if (!line) return std::nullopt;
    return static_cast<std::int32_t>(*line) + (after ? 1 : 0);
}

}  // namespace plugreg::manager
