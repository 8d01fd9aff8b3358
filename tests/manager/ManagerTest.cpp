// PluginManager.exe under Wine on the run's X display, driven from this
// process as a person drives it; after each action the registry is read raw
// and the rows are compared with what plugreg itself says.

#include <windows.h>

#include <commctrl.h>
#include <oleacc.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

#include "WindowDriver.h"
#include "support/RawRegistry.h"
#include "tool/ToolRun.h"

namespace testreg {
namespace {

// The controls of the main window.
constexpr int kAdd = 102, kRemove = 103, kMoveUp = 104, kMoveDown = 105, kRepair = 106, kExport = 107,
              kImport = 108, kCopyReport = 109, kRefresh = 110;

std::wstring fromUtf8(const std::string& text) {
    const int size = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(size), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), size);
    return wide;
}

std::vector<std::wstring> linesOf(const std::wstring& text) {
    std::vector<std::wstring> lines;
    std::wstringstream stream(text);
    std::wstring line;
    while (std::getline(stream, line)) {
        if (!line.empty() && line.back() == L'\r') line.pop_back();
        lines.push_back(line);
    }
    return lines;
}

std::vector<std::wstring> toolLines(const std::vector<std::wstring>& arguments) {
    return linesOf(fromUtf8(runTool(arguments).out));
}

std::string fileText(const std::wstring& path) {
    std::ifstream file(path.c_str(), std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::wstring clipboardText() {
    std::wstring text;
    if (!OpenClipboard(nullptr)) return text;
    if (HANDLE data = GetClipboardData(CF_UNICODETEXT)) {
        if (const auto* units = static_cast<const wchar_t*>(GlobalLock(data))) {
            text = units;
            GlobalUnlock(data);
        }
    }
    CloseClipboard();
    return text;
}

class Manager : public Plugreg {
protected:
    // Three healthy plugins, in the order Alpha, Beta, Gamma.
    void plantThree() {
        for (const wchar_t* name : {L"Alpha", L"Beta", L"Gamma"}) {
            const std::wstring file = existingFile(std::wstring(name) + L".dll");
            paths_.push_back(file);
            ASSERT_EQ(runTool({L"add", file}).exitCode, 0u);
        }
    }
    // The window shows what plugreg list shows, once it has caught up.
    void expectRowsAsListed(const ManagerWindow& window,
                            std::chrono::milliseconds timeout = std::chrono::seconds(10)) {
        const std::vector<std::wstring> listed = toolLines({L"list"});
        EXPECT_TRUE(eventually([&] { return window.listedPaths() == listed; }, timeout));
        EXPECT_EQ(window.listedPaths(), listed);
    }
    std::vector<std::wstring> order() { return storedOrder().value_or(std::vector<std::wstring>{L"(absent)"}); }

    std::vector<std::wstring> paths_;
};

TEST_F(Manager, ShowsTheListingInItsOrderThenWhatItDoesNotShowGreyed) {
    plantThree();
    addPluginKey(L"plugin.Lost.dll", existingFile(L"Lost.dll"));
    auto stored = order();
    stored.push_back(L"plugin.Removed.dll");
    writeOrder(stored);

    ManagerWindow window;
    ASSERT_TRUE(window.started());
    // The build's own window: an x64 run drives the x64 program.
    EXPECT_TRUE(window.sameArchitectureAsThis());
    ASSERT_TRUE(window.waitUntilChecked());
    const std::vector<ShownRow> rows = window.rows();
    ASSERT_EQ(rows.size(), 5u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(rows[i][0], std::to_wstring(i));
        EXPECT_EQ(rows[i][2], paths_[i]);
        EXPECT_EQ(rows[i][3], paths_[i]);
        EXPECT_EQ(rows[i][4], L"OK");
    }
    EXPECT_EQ(rows[0][1], L"plugin.Alpha.dll");
    EXPECT_EQ(window.listedPaths(), toolLines({L"list"}));
    // Below, without a position: the key the order list lacks and the stale entry, each with why.
    EXPECT_EQ(rows[3][0], L"");
    EXPECT_EQ(rows[3][1], L"plugin.Lost.dll");
    EXPECT_NE(rows[3][4].find(L"is not named by the order list"), std::wstring::npos) << rows[3][4];
    EXPECT_EQ(rows[4][1], L"plugin.Removed.dll");
    EXPECT_NE(rows[4][4].find(L"names no plugin key"), std::wstring::npos) << rows[4][4];
    // Each finding of check stands in the window.
    for (const std::wstring& line : toolLines({L"check"})) {
        const std::wstring message = line.substr(0, line.rfind(L" ["));
        bool shown = false;
        for (const ShownRow& row : rows) shown = shown || row[4].find(message) != std::wstring::npos;
        EXPECT_TRUE(shown) << "not shown: " << utf8(line);
    }
}

struct MoveCase {
    const char* name;
    bool byShortcut;
    int selected;
    int delta;
    std::vector<std::wstring> expectedOrder;
};

class ManagerMove : public Manager, public ::testing::WithParamInterface<MoveCase> {};

TEST_P(ManagerMove, MovesTheSelectedPluginAndKeepsItSelected) {
    const MoveCase& move = GetParam();
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(move.selected);
    if (move.byShortcut) {
        window.pressKey(move.delta < 0 ? VK_UP : VK_DOWN, true);
    } else {
        window.click(move.delta < 0 ? kMoveUp : kMoveDown);
    }
    EXPECT_TRUE(eventually([&] { return order() == move.expectedOrder; }));
    EXPECT_EQ(order(), move.expectedOrder);
    expectRowsAsListed(window);
    EXPECT_EQ(window.selectedRow(), move.selected + move.delta);
}

INSTANTIATE_TEST_SUITE_P(
    ButtonsAndShortcuts, ManagerMove,
    ::testing::Values(
        MoveCase{"up_button", false, 1, -1, {L"plugin.Beta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"}},
        MoveCase{"down_button", false, 0, +1, {L"plugin.Beta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"}},
        MoveCase{"alt_up", true, 2, -1, {L"plugin.Alpha.dll", L"plugin.Gamma.dll", L"plugin.Beta.dll"}},
        MoveCase{"alt_down", true, 1, +1, {L"plugin.Alpha.dll", L"plugin.Gamma.dll", L"plugin.Beta.dll"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Manager, MoveDownAtTheLastRowAndUpAtTheFirstChangeNothing) {
    plantThree();
    // A key below the listed rows, greyed: no place to move past.
    addPluginKey(L"plugin.Lost.dll", existingFile(L"Lost.dll"));
    const RootSnapshot before = snapshotRoot();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(2);
    EXPECT_FALSE(IsWindowEnabled(window.control(kMoveDown)));
    window.pressKey(VK_DOWN, true);
    window.click(kMoveDown);
    window.selectRow(0);
    window.pressKey(VK_UP, true);
    window.click(kMoveUp);
    Sleep(1000);
    ASSERT_TRUE(window.responsive());
    EXPECT_EQ(snapshotRoot(), before);
    expectRowsAsListed(window);
    EXPECT_EQ(window.selectedRow(), 0);
}

// The question to remove: Cancel by its button, by Escape, or by Enter (Cancel
// is the default) keeps the plugin. The box has a Cancel button: without one,
// Windows ignores Escape in a message box.
TEST_F(Manager, RemoveAsksNamingThePluginAndCancelEscapeOrEnterKeepsIt) {
    plantThree();
    const RootSnapshot before = snapshotRoot();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    enum class Answer { CancelButton, Escape, Enter };
    for (bool byKey : {false, true}) {
        for (Answer answer : {Answer::CancelButton, Answer::Escape, Answer::Enter}) {
            SCOPED_TRACE(std::string(byKey ? "Delete key" : "Remove button") + ", answer " +
                         std::to_string(static_cast<int>(answer)));
            window.selectRow(1);
            if (byKey) window.pressKey(VK_DELETE); else window.click(kRemove);
            const HWND question = window.waitForDialog(L"Remove plugin");
            ASSERT_NE(question, nullptr) << "no confirmation";
            EXPECT_NE(messageBoxText(question).find(L"plugin.Beta.dll"), std::wstring::npos) << utf8(messageBoxText(question));
            EXPECT_NE(messageBoxText(question).find(paths_[1]), std::wstring::npos) << utf8(messageBoxText(question));
            ASSERT_NE(GetDlgItem(question, IDCANCEL), nullptr) << "no Cancel button: Escape would do nothing";
            switch (answer) {
                case Answer::CancelButton: clickDialogButton(question, IDCANCEL); break;
                case Answer::Escape: window.pressKey(VK_ESCAPE, false, window.focus()); break;
                case Answer::Enter: window.pressKey(VK_RETURN, false, window.focus()); break;
            }
            ASSERT_TRUE(window.waitForNoDialog());
            EXPECT_EQ(snapshotRoot(), before);
        }
    }
}

// Markers of the string table's templates (%1, %2) in a plugin's own name
// are its name: the question shows the name and the path as they are.
TEST_F(Manager, RemoveQuestionShowsANameHoldingTemplateMarkersAsItIs) {
    const std::wstring file = existingFile(L"Cut%2Off%1.dll");
    ASSERT_EQ(runTool({L"add", file}).exitCode, 0u);
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(0);
    window.pressKey(VK_DELETE);
    const HWND question = window.waitForDialog(L"Remove plugin");
    ASSERT_NE(question, nullptr);
    const std::wstring said = messageBoxText(question);
    EXPECT_NE(said.find(L"plugin.Cut%2Off%1.dll?"), std::wstring::npos) << utf8(said);
    EXPECT_NE(said.find(L"Path: " + file + L"\n"), std::wstring::npos) << utf8(said);
    clickDialogButton(question, IDCANCEL);
    ASSERT_TRUE(window.waitForNoDialog());
}

TEST_F(Manager, RemoveByButtonAndByDeleteKeyAfterOk) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    const std::vector<std::pair<bool, std::wstring>> removals{{false, L"plugin.Beta.dll"}, {true, L"plugin.Alpha.dll"}};
    for (const auto& [byKey, name] : removals) {
        window.selectRow(byKey ? 0 : 1);
        if (byKey) window.pressKey(VK_DELETE); else window.click(kRemove);
        const HWND question = window.waitForDialog(L"Remove plugin");
        ASSERT_NE(question, nullptr);
        EXPECT_NE(messageBoxText(question).find(name), std::wstring::npos) << utf8(messageBoxText(question));
        clickDialogButton(question, IDOK);
        EXPECT_TRUE(eventually([&] { return !keyExists(underRoot(name)); })) << utf8(name);
        if (HWND box = window.waitForDialog(L"Plugin Manager: failed", std::chrono::milliseconds(100))) {
            ADD_FAILURE() << utf8(messageBoxText(box));
        }
        expectRowsAsListed(window);
    }
    EXPECT_EQ(order(), std::vector<std::wstring>{L"plugin.Gamma.dll"});
    EXPECT_EQ(window.selectedRow(), 0);
}

// The list is read again while the question is open (another program adds a
// plugin above): OK removes the plugin the question named, not the row's new one.
TEST_F(Manager, RemoveAfterTheListChangedUnderTheQuestionRemovesThePluginItNamed) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(1);
    window.pressKey(VK_DELETE);
    const HWND question = window.waitForDialog(L"Remove plugin");
    ASSERT_NE(question, nullptr);
    EXPECT_NE(messageBoxText(question).find(L"plugin.Beta.dll"), std::wstring::npos) << utf8(messageBoxText(question));
    ASSERT_EQ(runTool({L"add", L"--at", L"0", existingFile(L"Delta.dll")}).exitCode, 0u);
    ASSERT_TRUE(eventually([&] { return window.rowCount() == 4; })) << "the list was not read again";
    clickDialogButton(question, IDOK);
    const std::vector<std::wstring> expected{L"plugin.Delta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"};
    EXPECT_TRUE(eventually([&] { return order() == expected; }));
    EXPECT_EQ(order(), expected);
    expectRowsAsListed(window);
}

TEST_F(Manager, AddPlacesTheChosenFileAboveTheSelectedRow) {
    plantThree();
    const std::wstring added = existingFile(L"Delta.dll");
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(1);
    ASSERT_TRUE(window.chooseFileThrough(kAdd, L"Add a plugin", added));
    const std::vector<std::wstring> expected{L"plugin.Alpha.dll", L"plugin.Delta.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll"};
    EXPECT_TRUE(eventually([&] { return order() == expected; }));
    EXPECT_EQ(order(), expected);
    EXPECT_EQ(readRaw(underRoot(L"plugin.Delta.dll"), L"PluginPath")->units(), added + L'\0');
    expectRowsAsListed(window);
    EXPECT_EQ(window.cell(window.selectedRow(), 1), L"plugin.Delta.dll");
}

// Another program adds a plugin above while the Open dialog is open: the new
// one still goes above the plugin that was selected when Add was clicked.
TEST_F(Manager, AddAfterTheListChangedUnderTheDialogPlacesAboveThePluginSelected) {
    plantThree();
    const std::wstring added = existingFile(L"Epsilon.dll");
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(1);
    window.click(kAdd);
    const HWND dialog = window.waitForDialog(L"Add a plugin");
    ASSERT_NE(dialog, nullptr);
    ASSERT_EQ(runTool({L"add", L"--at", L"0", existingFile(L"Delta.dll")}).exitCode, 0u);
    ASSERT_TRUE(eventually([&] { return window.rowCount() == 4; })) << "the list was not read again";
    chooseInFileDialog(dialog, added);
    const std::vector<std::wstring> expected{L"plugin.Delta.dll", L"plugin.Alpha.dll", L"plugin.Epsilon.dll",
                                             L"plugin.Beta.dll", L"plugin.Gamma.dll"};
    EXPECT_TRUE(eventually([&] { return order() == expected; }));
    EXPECT_EQ(order(), expected);
    expectRowsAsListed(window);
}

// Entries of the order list that list nothing (a key without a path) stand
// between the rows: a move or an add lands on the line of the listing the
// window shows, as plugreg's positions are lines of its list.
struct BesideHiddenCase {
    const char* name;
    int selected;
    int delta;  // -1 Alt+Up, +1 Alt+Down, 0 Add above the selected row
    std::vector<std::wstring> expectedOrder;
};

class ManagerBesideHidden : public Manager, public ::testing::WithParamInterface<BesideHiddenCase> {};

TEST_P(ManagerBesideHidden, LandsOnTheLineOfTheListingShown) {
    const BesideHiddenCase& c = GetParam();
    plantThree();
    createKey(underRoot(L"plugin.Hidden.dll"));
    writeOrder({L"plugin.Alpha.dll", L"plugin.Hidden.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll"});
    const std::wstring added = existingFile(L"Delta.dll");
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_EQ(window.listedPaths(), paths_);
    window.selectRow(c.selected);
    const std::wstring moving = c.delta == 0 ? L"plugin.Delta.dll" : window.cell(c.selected, 1);
    if (c.delta == 0) {
        ASSERT_TRUE(window.chooseFileThrough(kAdd, L"Add a plugin", added));
    } else {
        window.pressKey(c.delta < 0 ? VK_UP : VK_DOWN, true);
    }
    EXPECT_TRUE(eventually([&] { return order() == c.expectedOrder; }));
    EXPECT_EQ(order(), c.expectedOrder);
    expectRowsAsListed(window);
    EXPECT_EQ(window.selectedRow(), c.selected + c.delta);
    EXPECT_EQ(window.cell(window.selectedRow(), 1), moving);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ManagerBesideHidden,
    ::testing::Values(
        BesideHiddenCase{"up_past_a_hidden_entry", 2, -1,
                         {L"plugin.Alpha.dll", L"plugin.Gamma.dll", L"plugin.Hidden.dll", L"plugin.Beta.dll"}},
        BesideHiddenCase{"down_past_a_hidden_entry", 0, +1,
                         {L"plugin.Hidden.dll", L"plugin.Beta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"}},
        BesideHiddenCase{"add_above_the_row_after_a_hidden_entry", 1, 0,
                         {L"plugin.Alpha.dll", L"plugin.Delta.dll", L"plugin.Hidden.dll", L"plugin.Beta.dll",
                          L"plugin.Gamma.dll"}},
        // A greyed row selected (the key that lists nothing): no plugin to go above, so at the end.
        BesideHiddenCase{"add_with_a_greyed_row_selected_goes_to_the_end", 3, 0,
                         {L"plugin.Alpha.dll", L"plugin.Hidden.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll",
                          L"plugin.Delta.dll"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Manager, RepairShowsExactlyTheDryRunThenApplies) {
    plantThree();
    addPluginKey(L"plugin.Lost.dll", existingFile(L"Lost.dll"));
    writeOrder({L"plugin.Gamma.dll", L"plugin.Gone.dll", L"plugin.alpha.dll", L"plugin.Gamma.dll"});
    const std::vector<std::wstring> dryRun = toolLines({L"repair", L"--dry-run"});
    const RootSnapshot before = snapshotRoot();

    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    // By its mnemonic, as the keyboard reaches it: Alt+P.
    window.pressMnemonic(L'p');
    HWND preview = window.waitForDialog(L"Repair the order list");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(listBoxLines(GetDlgItem(preview, 202)), dryRun);
    // Escape cancels and writes nothing.
    window.pressKey(VK_ESCAPE, false, GetDlgItem(preview, 202));
    ASSERT_TRUE(window.waitForNoDialog());
    EXPECT_EQ(snapshotRoot(), before);

    // The button, then Enter: Apply is the preview's default button.
    window.click(kRepair);
    preview = window.waitForDialog(L"Repair the order list");
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(eventually([&] { return IsWindowVisible(preview) != FALSE; }));
    window.pressKey(VK_RETURN, false, GetDlgItem(preview, 202));
    const std::vector<std::wstring> repaired{L"plugin.Gamma.dll", L"plugin.Alpha.dll", L"plugin.Beta.dll", L"plugin.Lost.dll"};
    EXPECT_TRUE(eventually([&] { return order() == repaired; }));
    EXPECT_EQ(order(), repaired);
    expectRowsAsListed(window);
}

// Another program changes the list while the preview is open: Apply writes
// nothing the preview did not show, but shows the new dry run first.
TEST_F(Manager, RepairAfterTheListChangedUnderThePreviewShowsTheNewChangesFirst) {
    plantThree();
    writeOrder({L"plugin.Gamma.dll", L"plugin.Alpha.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll"});
    const std::vector<std::wstring> firstDryRun = toolLines({L"repair", L"--dry-run"});
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.click(kRepair);
    const HWND preview = window.waitForDialog(L"Repair the order list");
    ASSERT_NE(preview, nullptr);
    EXPECT_EQ(listBoxLines(GetDlgItem(preview, 202)), firstDryRun);
    const std::wstring firstLabel = windowText(GetDlgItem(preview, 201));

    writeOrder({L"plugin.Beta.dll", L"plugin.Gone.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"});
    const std::vector<std::wstring> secondDryRun = toolLines({L"repair", L"--dry-run"});
    ASSERT_NE(secondDryRun, firstDryRun);
    const RootSnapshot changed = snapshotRoot();
    window.pressKey(VK_RETURN, false, GetDlgItem(preview, 202));
    ASSERT_TRUE(eventually([&] { return !IsWindow(preview); }));
    const HWND again = window.waitForDialog(L"Repair the order list");
    ASSERT_NE(again, nullptr) << "Apply wrote what the preview did not show";
    EXPECT_EQ(snapshotRoot(), changed);
    EXPECT_EQ(listBoxLines(GetDlgItem(again, 202)), secondDryRun);
    EXPECT_NE(windowText(GetDlgItem(again, 201)), firstLabel);

    clickDialogButton(again, IDOK);
    const std::vector<std::wstring> repaired{L"plugin.Beta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"};
    EXPECT_TRUE(eventually([&] { return order() == repaired; }));
    EXPECT_EQ(order(), repaired);
    expectRowsAsListed(window);
}

TEST_F(Manager, ImportOfABadFileChangesNothingAndSaysWhy) {
    plantThree();
    const std::wstring file = fileWith(L"manager-bad-import.json", "{\"plugins\": [ {\"name\": 3} ]");
    const std::string toolSays = runTool({L"import", file}).err;
    const RootSnapshot before = snapshotRoot();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_TRUE(window.chooseFileThrough(kImport, L"Import plugins", file));
    const HWND failure = window.waitForDialog(L"Plugin Manager: failed");
    ASSERT_NE(failure, nullptr);
    // The import's own sentences, without the tool's prefix.
    const std::wstring said = messageBoxText(failure);
    for (std::wstring line : linesOf(fromUtf8(toolSays))) {
        line.erase(0, std::wstring(L"plugreg: ").size());
        EXPECT_NE(said.find(line), std::wstring::npos) << utf8(line) << " not in " << utf8(said);
    }
    clickDialogButton(failure, IDOK);
    ASSERT_TRUE(window.waitForNoDialog());
    EXPECT_EQ(snapshotRoot(), before);
}

TEST_F(Manager, ExportWritesWhatPlugregExportsAndImportShowsItsChangesFirst) {
    plantThree();
    const std::wstring exported = scratchPath(L"manager-export.json");
    const std::wstring byTool = scratchPath(L"manager-export-tool.json");
    ASSERT_EQ(runTool({L"export", byTool}).exitCode, 0u);
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_TRUE(window.chooseFileThrough(kExport, L"Export the plugins", exported));
    HWND done = window.waitForDialog(L"Plugin Manager");
    ASSERT_NE(done, nullptr);
    EXPECT_NE(messageBoxText(done).find(L"exported 3 plugins"), std::wstring::npos) << utf8(messageBoxText(done));
    clickDialogButton(done, IDOK);
    ASSERT_TRUE(window.waitForNoDialog());
    std::ifstream mine(exported.c_str(), std::ios::binary), theirs(byTool.c_str(), std::ios::binary);
    std::stringstream mineText, theirsText;
    mineText << mine.rdbuf();
    theirsText << theirs.rdbuf();
    EXPECT_EQ(mineText.str(), theirsText.str());

    // Into a profile that holds one other plugin: first what it will change;
    // on Apply, the import's own backup of the plugins as they were, then the change.
    deleteTree(L"Software\\Quillmarsh");
    ASSERT_EQ(runTool({L"add", existingFile(L"Omega.dll")}).exitCode, 0u);
    const std::wstring asTheyWere = scratchPath(L"manager-before-import.json");
    ASSERT_EQ(runTool({L"export", asTheyWere}).exitCode, 0u);
    EXPECT_TRUE(eventually([&] { return window.rowCount() == 1; }));
    ASSERT_TRUE(window.chooseFileThrough(kImport, L"Import plugins", exported));
    const HWND preview = window.waitForDialog(L"Import plugins");
    ASSERT_NE(preview, nullptr);
    const std::vector<std::wstring> planned = listBoxLines(GetDlgItem(preview, 202));
    EXPECT_EQ(order(), std::vector<std::wstring>{L"plugin.Omega.dll"}) << "the preview changed the list";
    EXPECT_FALSE(keyExists(underRoot(L"plugin.Alpha.dll"))) << "the preview changed the list";
    ASSERT_FALSE(planned.empty());
    EXPECT_TRUE(std::any_of(planned.begin(), planned.end(), [](const std::wstring& line) {
        return line.find(L"added \"plugin.Alpha.dll\"") != std::wstring::npos;
    })) << "no line adds plugin.Alpha.dll";
    clickDialogButton(preview, IDOK);
    done = window.waitForDialog(L"Plugin Manager");
    ASSERT_NE(done, nullptr);
    // First where the import saved the plugins as they were (plugreg import's
    // own backup, the only one made), then what it said it would do.
    const std::vector<std::wstring> said = linesOf(messageBoxText(done));
    clickDialogButton(done, IDOK);
    ASSERT_EQ(said.size(), planned.size() + 2) << utf8(messageBoxText(done));
    const std::vector<std::wstring> backups = filesIn(backupFolder());
    ASSERT_EQ(backups.size(), 1u) << "the preview or the window made a backup of its own";
    const std::wstring backup = backupFolder() + L"\\" + backups[0];
    EXPECT_EQ(said[0], L"saved the plugins as they were to " + backup);
    EXPECT_EQ(said[1], L"to undo this import: plugreg import --replace \"" + backup + L"\"");
    EXPECT_EQ(std::vector<std::wstring>(said.begin() + 2, said.end()), planned);
    EXPECT_EQ(fileText(backup), fileText(asTheyWere)) << utf8(backup);
    for (const wchar_t* name : {L"plugin.Omega.dll", L"plugin.Alpha.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll"}) {
        EXPECT_TRUE(keyExists(underRoot(name))) << utf8(name);
    }
    expectRowsAsListed(window);
}

// Another program changes the list while the import's preview is open:
// Apply imports nothing yet and shows what the import would change now.
TEST_F(Manager, ImportAfterTheListChangedUnderThePreviewShowsTheNewChangesFirst) {
    plantThree();
    const std::wstring exported = scratchPath(L"manager-import-race.json");
    ASSERT_EQ(runTool({L"export", exported}).exitCode, 0u);
    deleteTree(L"Software\\Quillmarsh");
    ASSERT_EQ(runTool({L"add", existingFile(L"Omega.dll")}).exitCode, 0u);
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_TRUE(window.chooseFileThrough(kImport, L"Import plugins", exported));
    const HWND preview = window.waitForDialog(L"Import plugins");
    ASSERT_NE(preview, nullptr);
    const std::vector<std::wstring> firstPlan = listBoxLines(GetDlgItem(preview, 202));
    const std::wstring firstLabel = windowText(GetDlgItem(preview, 201));

    ASSERT_EQ(runTool({L"add", paths_[0]}).exitCode, 0u);
    const RootSnapshot changed = snapshotRoot();
    window.pressKey(VK_RETURN, false, GetDlgItem(preview, 202));
    ASSERT_TRUE(eventually([&] { return !IsWindow(preview); }));
    const HWND again = window.waitForDialog(L"Import plugins");
    ASSERT_NE(again, nullptr) << "Apply imported what the preview did not show";
    EXPECT_EQ(snapshotRoot(), changed);
    EXPECT_TRUE(filesIn(backupFolder()).empty()) << "a backup before the new changes were shown";
    EXPECT_NE(listBoxLines(GetDlgItem(again, 202)), firstPlan);
    EXPECT_NE(windowText(GetDlgItem(again, 201)), firstLabel);
    window.pressKey(VK_ESCAPE, false, GetDlgItem(again, 202));
    ASSERT_TRUE(window.waitForNoDialog());
    EXPECT_EQ(snapshotRoot(), changed);
    EXPECT_TRUE(filesIn(backupFolder()).empty());
}

// A change the registry refuses: the window says what plugreg says, in a
// message box, and the registry stays as it was.
struct RefusedCase {
    const char* name;
    DWORD allowed;  // what the root key grants
    std::vector<std::wstring> toolArguments;
    int selected;
    int button;
    bool confirms;     // answers the question to remove first
    bool choosesFile;  // chooses the tool's last argument in the button's Open dialog
};

class ManagerRefused : public Manager, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ManagerRefused, SaysWhatPlugregSaysAndChangesNothing) {
    const RefusedCase& refused = GetParam();
    plantThree();
    std::vector<std::wstring> arguments = refused.toolArguments;
    if (refused.choosesFile) arguments.back() = existingFile(arguments.back());
    const AccessRestriction restriction(kRoot, refused.allowed);
    const RootSnapshot before = snapshotRoot();
    const ToolRun toolSays = runTool(arguments);
    ASSERT_NE(toolSays.exitCode, 0u);
    ASSERT_FALSE(toolSays.err.empty());
    ASSERT_EQ(snapshotRoot(), before) << "plugreg changed something";
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(refused.selected);
    if (refused.choosesFile) {
        ASSERT_TRUE(window.chooseFileThrough(refused.button, L"Add a plugin", arguments.back()));
    } else {
        window.click(refused.button);
    }
    if (refused.confirms) {
        const HWND question = window.waitForDialog(L"Remove plugin");
        ASSERT_NE(question, nullptr);
        clickDialogButton(question, IDOK);
    }
    const HWND failure = window.waitForDialog(L"Plugin Manager: failed");
    ASSERT_NE(failure, nullptr);
    const std::wstring said = messageBoxText(failure);
    for (std::wstring line : linesOf(fromUtf8(toolSays.err))) {
        line.erase(0, std::wstring(L"plugreg: ").size());
        EXPECT_NE(said.find(line), std::wstring::npos) << utf8(line) << " not in " << utf8(said);
    }
    clickDialogButton(failure, IDOK);
    ASSERT_TRUE(window.waitForNoDialog());
    EXPECT_EQ(snapshotRoot(), before);
    expectRowsAsListed(window);
}

// The root grants reading only: no change can be written.
INSTANTIATE_TEST_SUITE_P(
    Actions, ManagerRefused,
    ::testing::Values(
        RefusedCase{"move", KEY_READ, {L"move", L"plugin.Alpha.dll", L"--to", L"1"}, 0, kMoveDown, false, false},
        RefusedCase{"remove", KEY_READ, {L"remove", L"Beta.dll"}, 1, kRemove, true, false},
        RefusedCase{"add", KEY_READ, {L"add", L"--at", L"1", L"Delta.dll"}, 1, kAdd, false, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Manager, CopyReportPutsTheCheckTextOnTheClipboard) {
    plantThree();
    addPluginKey(L"plugin.Lost.dll", existingFile(L"Lost.dll"));
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.click(kCopyReport);
    const std::vector<std::wstring> check = toolLines({L"check"});
    EXPECT_TRUE(eventually([&] { return linesOf(clipboardText()) == check; }));
    EXPECT_EQ(linesOf(clipboardText()), check);
}

TEST_F(Manager, FollowsChangesByOtherProcessesAndKeepsTheSelection) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(1);
    // Each change, not only the first, shows without a key press.
    for (const wchar_t* name : {L"Delta", L"Epsilon", L"Zeta"}) {
        ASSERT_EQ(runTool({L"add", L"--at", L"0", existingFile(std::wstring(name) + L".dll")}).exitCode, 0u);
        expectRowsAsListed(window);
        EXPECT_EQ(window.cell(window.selectedRow(), 1), L"plugin.Beta.dll");
    }
    ASSERT_EQ(runTool({L"remove", L"Beta.dll"}).exitCode, 0u);
    expectRowsAsListed(window);
}

// Changes that never stop (another program writing below the root all the
// time) do not put the refresh off: a plugin registered meanwhile shows.
TEST_F(Manager, ShowsARegistrationWhileOtherChangesKeepComing) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    std::atomic<bool> stop{false};
    std::thread noise([&] {
        for (DWORD i = 0; !stop; ++i) {
            writeRaw(kRoot, L"Noise", REG_DWORD, &i, sizeof i);
            Sleep(20);
        }
    });
    const DWORD added = runTool({L"add", existingFile(L"Delta.dll")}).exitCode;
    expectRowsAsListed(window);
    stop = true;
    noise.join();
    EXPECT_EQ(added, 0u);
    EXPECT_EQ(window.rowCount(), 4);
}

// The list removed whole, then an installer registering the first plugin
// anew: the window follows both without a key press. A deletion the watch
// races with leaves it nothing to watch for a moment; a plugin registered
// in that moment must still show. Several rounds make that race likely.
TEST_F(Manager, FollowsTheListRemovedWholeAndMadeAnew) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    for (int round = 0; round < 4; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        deleteTree(L"Software\\Quillmarsh");
        ASSERT_TRUE(eventually([&] { return window.rowCount() == 0; }));
        EXPECT_EQ(runTool({L"add", existingFile(L"First" + std::to_wstring(round) + L".dll")}).exitCode, 0u);
        ASSERT_EQ(toolLines({L"list"}).size(), 1u);
        // Without its key the watch is on the nearest key above, which every
        // program of the machine may change: under load the window may take longer.
        expectRowsAsListed(window, std::chrono::seconds(30));
        ASSERT_TRUE(window.responsive());
    }
}

// Each refresh starts a check on a thread and each change makes the watch
// anew: none of it leaves a handle behind.
TEST_F(Manager, RefreshesAndChangesLeaveNoHandleBehind) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    const auto refreshAndChange = [&](int times) {
        for (int i = 0; i < times; ++i) {
            window.pressKey(VK_F5);
            ASSERT_TRUE(eventually([&] { return window.responsive() && window.checked(); }));
            writeOrder(i % 2 ? std::vector<std::wstring>{L"plugin.Alpha.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll"}
                             : std::vector<std::wstring>{L"plugin.Beta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"});
            ASSERT_TRUE(eventually([&] { return window.cell(0, 1) == (i % 2 ? L"plugin.Alpha.dll" : L"plugin.Beta.dll"); }));
            ASSERT_TRUE(window.waitUntilChecked());
        }
    };
    refreshAndChange(4);
    const std::uintptr_t before = window.nextHandleValue();
    ASSERT_NE(before, 0u);
    refreshAndChange(30);
    Sleep(300);
    // Room for a handle or two in use at the moment of looking, not for one per refresh.
    EXPECT_LE(window.nextHandleValue(), before + 2 * 4) << "before " << before;
}

// A plugin file that goes changes no registry value, so only a refresh shows
// it: F5 for one file, the Refresh button for another, the selection kept.
TEST_F(Manager, RefreshByF5AndByItsButtonReadsTheFilesAgainAndKeepsTheSelection) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_EQ(window.cell(0, 4), L"OK");
    window.selectRow(2);
    const std::vector<std::pair<bool, int>> refreshes{{true, 0}, {false, 1}};
    for (const auto& [byKey, row] : refreshes) {
        SCOPED_TRACE(byKey ? "F5" : "Refresh button");
        ASSERT_TRUE(DeleteFileW(paths_[static_cast<std::size_t>(row)].c_str()));
        Sleep(300);
        EXPECT_EQ(window.cell(row, 4), L"OK") << "the window read the files again by itself";
        if (byKey) window.pressKey(VK_F5); else window.click(kRefresh);
        EXPECT_TRUE(eventually([&] {
            return window.checked() && window.cell(row, 4).find(L"names no existing file") != std::wstring::npos;
        })) << utf8(window.cell(row, 4));
        expectRowsAsListed(window);
        EXPECT_EQ(window.selectedRow(), 2);
    }
}

// The check of every plugin file takes as long as plugreg check: after a
// refresh the window shows the list at once, each plugin with the state it
// had, and answers while the check runs on; then the states are the check's.
TEST_F(Manager, RefreshShowsTheListAtOnceAndChecksTheFilesWhileTheWindowAnswers) {
    std::vector<std::wstring> names;
    for (int i = 0; i < 2000; ++i) {
        names.push_back(L"plugin.P" + std::to_wstring(i) + L".dll");
        addPluginKey(names.back(), existingFile(L"P" + std::to_wstring(i) + L".dll"));
    }
    writeOrder(names);
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_EQ(window.cell(0, 4), L"OK");
    window.selectRow(5);
    window.pressKey(VK_F5);
    bool answeredWhileChecking = false;
    EXPECT_TRUE(eventually([&] {
        answeredWhileChecking = !window.checked() && window.responsive() && window.cell(0, 4) == L"OK" &&
                                window.rowCount() == 2000;
        return answeredWhileChecking;
    })) << "the refresh checked the files before the window answered again";
    EXPECT_TRUE(window.waitUntilChecked());
    EXPECT_EQ(window.cell(1999, 4), L"OK");
    EXPECT_EQ(window.selectedRow(), 5);
}

TEST_F(Manager, KeyboardReachesEveryControlInOrderAndEachHasAName) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    window.selectRow(1);  // every button enabled
    // The list's label stands just before it, so that it names the list.
    EXPECT_EQ(GetDlgCtrlID(GetWindow(window.control(101), GW_HWNDPREV)), 100);
    EXPECT_FALSE(windowText(window.control(100)).empty());
    EXPECT_TRUE(eventually([&] { return window.focus() == window.control(101); }));
    for (int id : {kAdd, kRemove, kMoveUp, kMoveDown, kRepair, kExport, kImport, kCopyReport, kRefresh, 101}) {
        window.pressKey(VK_TAB, false, window.focus());
        EXPECT_TRUE(eventually([&] { return window.focus() == window.control(id); })) << "Tab did not reach " << id;
        if (id != 101) {
            EXPECT_NE(windowText(window.control(id)).find(L'&'), std::wstring::npos) << id;
        }
    }
}

// Each control's mnemonic (Alt and the underlined letter) does what a click does.
TEST_F(Manager, EveryMnemonicReachesItsControl) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    // No two controls share a letter.
    std::wstring letters;
    for (int id : {100, kAdd, kRemove, kMoveUp, kMoveDown, kRepair, kExport, kImport, kCopyReport, kRefresh}) {
        const std::wstring text = windowText(window.control(id));
        const std::size_t at = text.find(L'&');
        ASSERT_TRUE(at != std::wstring::npos && at + 1 < text.size()) << id;
        const wchar_t letter = static_cast<wchar_t>(towlower(text[at + 1]));
        EXPECT_EQ(letters.find(letter), std::wstring::npos) << "two controls answer Alt+" << static_cast<char>(letter);
        letters += letter;
    }
    // Those that open a dialog: it comes, and Cancel closes it.
    const std::vector<std::pair<wchar_t, const wchar_t*>> dialogs{{L'a', L"Add a plugin"},
                                                                  {L'r', L"Remove plugin"},
                                                                  {L'p', L"Repair the order list"},
                                                                  {L'e', L"Export the plugins"},
                                                                  {L'i', L"Import plugins"}};
    const RootSnapshot before = snapshotRoot();
    for (const auto& [letter, title] : dialogs) {
        window.selectRow(1);
        window.pressMnemonic(letter);
        const HWND dialog = window.waitForDialog(title);
        EXPECT_NE(dialog, nullptr) << "Alt+" << static_cast<char>(letter) << " opened no " << utf8(title);
        if (dialog) clickDialogButton(dialog, IDCANCEL);
        ASSERT_TRUE(window.waitForNoDialog());
        // The keyboard works on where it was: the focus is back on a control of the window.
        EXPECT_TRUE(eventually([&] { return IsChild(window.window(), window.focus()); }))
            << "after Alt+" << static_cast<char>(letter) << " the focus is on " << window.focus();
    }
    EXPECT_EQ(snapshotRoot(), before);
    // Alt+L goes back to the list from a button.
    EXPECT_TRUE(eventually([&] { return window.focus() != window.control(101); }));
    window.pressMnemonic(L'l');
    EXPECT_TRUE(eventually([&] { return window.focus() == window.control(101); })) << "focus on " << GetDlgCtrlID(window.focus());
    // The moves.
    window.selectRow(1);
    window.pressMnemonic(L'u');
    const std::vector<std::wstring> up{L"plugin.Beta.dll", L"plugin.Alpha.dll", L"plugin.Gamma.dll"};
    EXPECT_TRUE(eventually([&] { return order() == up; }));
    window.pressMnemonic(L'd');
    const std::vector<std::wstring> down{L"plugin.Alpha.dll", L"plugin.Beta.dll", L"plugin.Gamma.dll"};
    EXPECT_TRUE(eventually([&] { return order() == down; }));
    // The report, and the refresh that reads the files again.
    OpenClipboard(nullptr);
    EmptyClipboard();
    CloseClipboard();
    window.pressMnemonic(L'c');
    EXPECT_TRUE(eventually([&] { return linesOf(clipboardText()) == toolLines({L"check"}); }));
    ASSERT_TRUE(DeleteFileW(paths_[2].c_str()));
    window.pressMnemonic(L'f');
    EXPECT_TRUE(eventually([&] { return window.cell(2, 4).find(L"names no existing file") != std::wstring::npos; }));
}

// The name a screen reader gives a control: its accessible object's, through
// the system's accessibility interface, as seen from another process.
std::wstring accessibleName(HWND control) {
    IAccessible* accessible = nullptr;
    // The interface's id from the header: the x64 liboleacc.a names
    // IID_IAccessible as an import of oleacc.dll, whose thunk the linker would
    // take for the GUID.
    if (FAILED(AccessibleObjectFromWindow(control, static_cast<DWORD>(OBJID_CLIENT), __uuidof(IAccessible),
                                          reinterpret_cast<void**>(&accessible))) ||
        !accessible) {
        return std::wstring();
    }
    VARIANT self;
    VariantInit(&self);
    self.vt = VT_I4;
    self.lVal = CHILDID_SELF;
    BSTR name = nullptr;
    std::wstring text;
    if (accessible->get_accName(self, &name) == S_OK && name) text.assign(name, SysStringLen(name));
    SysFreeString(name);
    accessible->Release();
    return text;
}

// A label's text as it is read out: without the mnemonic's ampersand.
std::wstring withoutMnemonic(std::wstring text) {
    text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
    return text;
}

TEST_F(Manager, EveryControlHasTheAccessibleNameOfItsLabel) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED)));
    // The list is named by the label before it; each button by its own text.
    EXPECT_EQ(accessibleName(window.control(101)), withoutMnemonic(windowText(window.control(100))));
    for (int id : {kAdd, kRemove, kMoveUp, kMoveDown, kRepair, kExport, kImport, kCopyReport, kRefresh}) {
        const std::wstring name = accessibleName(window.control(id));
        EXPECT_FALSE(name.empty()) << id;
        EXPECT_EQ(name, withoutMnemonic(windowText(window.control(id)))) << id;
    }
    CoUninitialize();
}

// Moved to a monitor of another scale (WM_DPICHANGED), the window takes the
// size the system suggests and scales its layout, its columns and its font;
// back at 96 dpi everything is as it was.
TEST_F(Manager, ScalesLayoutColumnsAndFontWhenTheDpiChanges) {
    plantThree();
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    const HWND list = window.control(101);
    const HWND header = reinterpret_cast<HWND>(SendMessageW(list, LVM_GETHEADER, 0, 0));
    ASSERT_NE(header, nullptr);
    struct Measure {
        int buttonWidth, buttonHeight, column, header, windowWidth;
        bool operator==(const Measure& other) const {
            return buttonWidth == other.buttonWidth && buttonHeight == other.buttonHeight && column == other.column &&
                   header == other.header && windowWidth == other.windowWidth;
        }
    };
    const auto measure = [&] {
        RECT button{}, head{}, frame{};
        GetWindowRect(window.control(kAdd), &button);
        GetWindowRect(header, &head);
        GetWindowRect(window.window(), &frame);
        return Measure{button.right - button.left, button.bottom - button.top,
                       static_cast<int>(SendMessageW(list, LVM_GETCOLUMNWIDTH, 1, 0)), head.bottom - head.top,
                       frame.right - frame.left};
    };
    const auto changeDpi = [&](UINT dpi, const RECT& suggested) {
        window.sendWithData(0x02E0 /* WM_DPICHANGED */, MAKEWPARAM(dpi, dpi), &suggested, sizeof suggested);
    };
    // Small enough that twice its size fits the screen.
    ASSERT_TRUE(SetWindowPos(window.window(), nullptr, 0, 0, 600, 450, SWP_NOZORDER | SWP_NOACTIVATE));
    RECT frame{};
    GetWindowRect(window.window(), &frame);
    const Measure at96 = measure();
    changeDpi(192, RECT{frame.left, frame.top, frame.left + 2 * (frame.right - frame.left),
                        frame.top + 2 * (frame.bottom - frame.top)});
    const Measure at192 = measure();
    EXPECT_EQ(at192.windowWidth, 2 * at96.windowWidth) << "the suggested size was not taken";
    EXPECT_EQ(at192.buttonWidth, 2 * at96.buttonWidth);
    EXPECT_EQ(at192.buttonHeight, 2 * at96.buttonHeight);
    EXPECT_EQ(at192.column, 2 * at96.column);
    EXPECT_GT(at192.header * 10, at96.header * 15) << "the font did not grow: header " << at96.header << " -> " << at192.header;
    // Text still fits: the buttons' labels are read back whole.
    EXPECT_EQ(windowText(window.control(kAdd)), L"&Add\u2026");
    changeDpi(96, frame);
    EXPECT_TRUE(measure() == at96);
    ASSERT_TRUE(window.responsive());
    expectRowsAsListed(window);
}

struct HostileCase {
    const char* name;
    std::function<void(Manager&)> plant;
    int rows;              // rows the window shows
    int listed;            // of which listed
    const wchar_t* words;  // in some row's state
    int storedUnits = -1;  // the length of the first row's stored path, read back whole
};

class ManagerHostile : public Manager, public ::testing::WithParamInterface<HostileCase> {
public:
    void plantOne(const std::wstring& path) { addPluginKey(L"plugin.Odd.dll", path); writeOrder({L"plugin.Odd.dll"}); }
    std::unique_ptr<AccessRestriction> restriction;
};

TEST_P(ManagerHostile, GivesAUsableWindow) {
    const HostileCase& hostile = GetParam();
    hostile.plant(*this);
    ManagerWindow window;
    ASSERT_TRUE(window.started());
    ASSERT_TRUE(window.waitUntilChecked());
    ASSERT_TRUE(window.responsive());
    EXPECT_EQ(window.rowCount(), hostile.rows);
    int listed = 0;
    bool saysWhy = false;
    for (int row = 0; row < std::min(window.rowCount(), 8); ++row) {
        if (!window.cell(row, 0).empty()) ++listed;
        saysWhy = saysWhy || window.cell(row, 4).find(hostile.words) != std::wstring::npos;
    }
    if (hostile.rows <= 8) {
        EXPECT_EQ(listed, hostile.listed);
    }
    EXPECT_TRUE(saysWhy) << "no row says " << utf8(hostile.words);
    if (hostile.storedUnits >= 0) {
        EXPECT_EQ(window.cell(0, 2).size(), static_cast<std::size_t>(hostile.storedUnits));
    }
    // Still a window to work in: the report and a refresh answer.
    window.pressKey(VK_F5);
    window.click(kCopyReport);
    EXPECT_TRUE(eventually([&] { return !clipboardText().empty(); }));
    EXPECT_TRUE(window.responsive());
    restriction.reset();
}

INSTANTIATE_TEST_SUITE_P(
    States, ManagerHostile,
    ::testing::Values(
        HostileCase{"unreadable_root",
                    [](Manager& test) {
                        addPluginKey(L"plugin.A.dll", L"C:\\A.dll");
                        writeOrder({L"plugin.A.dll"});
                        static_cast<ManagerHostile&>(test).restriction =
                            std::make_unique<AccessRestriction>(kRoot, KEY_SET_VALUE);
                    },
                    1, 0, L"cannot be opened for reading"},
        HostileCase{"order_list_of_the_wrong_type",
                    [](Manager&) {
                        addPluginKey(L"plugin.A.dll", L"C:\\A.dll");
                        writeString(kRoot, L"PluginsSeq", L"plugin.A.dll");
                        (void)0;
                    },
                    2, 0, L"not REG_MULTI_SZ"},
        HostileCase{"five_thousand_plugins",
                    [](Manager&) {
                        std::vector<std::wstring> names;
                        for (int i = 0; i < 5000; ++i) {
                            names.push_back(L"plugin.P" + std::to_wstring(i) + L".dll");
                            addPluginKey(names.back(), L"C:\\P\\P" + std::to_wstring(i) + L".dll");
                        }
                        writeOrder(names);
                    },
                    5000, 5000, L"names no existing file"},
        HostileCase{"path_of_forty_thousand_units",
                    [](Manager& test) { static_cast<ManagerHostile&>(test).plantOne(L"C:\\" + std::wstring(40000, L'x') + L".dll"); },
                    1, 1, L"names no existing file", 40007},
        HostileCase{"control_characters_in_a_path",
                    [](Manager& test) { static_cast<ManagerHostile&>(test).plantOne(L"C:\\a\tb\r\nc\x01.dll"); },
                    1, 1, L"C:\\a<U+0009>b<U+000D><U+000A>c<U+0001>.dll"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace testreg
