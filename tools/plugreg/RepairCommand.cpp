// plugreg repair: the rebuild of a registration without registering anything.

#include <windows.h>

#include <iterator>

#include "Commands.h"
#include "Console.h"
#include "Diagnosis.h"
#include "OrderChanges.h"
#include "PluginTree.h"
#include "StoredValue.h"
#include "ToolText.h"
#include "WrittenSoFar.h"
#include "core/OrderRules.h"
#include "registry/OrderListStore.h"
#include "registry/RegistryKey.h"
#include "registry/RegistryLayout.h"

namespace plugreg::tool {

namespace {

std::wstring whyOrderListIsUnreadable() {
    using Outcome = StoredOrderListValue::Outcome;
    RegistryKey root;
    const Status opened = root.open(HKEY_CURRENT_USER, kPluginsRootPath, kRootReadAccess);
    if (opened != ERROR_SUCCESS) return L"it cannot be read (" + statusText(opened) + L")";
    const StoredOrderListValue list = readStoredOrderListValue(root.handle());
    switch (list.outcome) {
        case Outcome::WrongType: return L"it is of type " + typeName(list.type) + L", not REG_MULTI_SZ";
        case Outcome::Malformed: return L"it is malformed";
        default: return L"it cannot be read (" + statusText(list.status) + L")";
    }
}

// The findings that remain for `check`: what no rewrite of the order list mends.
void nameWhatRepairLeaves() {
    const Diagnosis diagnosis = diagnosePluginTree();
    std::wstring text;
    for (const Finding& finding : diagnosis.findings) {
        if (!repairMends(finding)) text += L"not mended by repair: " + finding.message + L" [" + std::wstring(finding.code.begin(), finding.code.end()) + L"]\n";
    }
    if (!text.empty()) writeOut(text + L"Run 'plugreg check' for the whole diagnosis.\n");
}

// The repair, or with `dryRun` its plan, with the lock already taken.
int repairUnderLock(bool dryRun) {
    const Tense tense = dryRun ? Tense::Planned : Tense::Done;
    const RootState root = rootState();
    if (root == RootState::Missing) {
        writeOut(L"nothing to repair: no plugins are registered for this user (" + kRootForPeople +
                 L" does not exist)\n");
        return kExitSuccess;
    }
    if (root == RootState::Refused) {
        return fail(L"cannot repair: the plugin list at " + kRootForPeople + L" cannot be opened for reading (access refused)");
    }

    PluginKeySet keys;
    (void)collectPluginKeyNames(keys);
    PluginSeq stored;
    const OrderListState state = loadPluginsSeq(stored);
    std::vector<std::wstring> changes;
    if (state == OrderListState::Unreadable || state == OrderListState::RootUnavailable) {
        changes.push_back(verb(tense, L"rebuilt", L"rebuild") + L" the order list PluginsSeq from the plugin keys: " +
                          whyOrderListIsUnreadable());
    } else if (state == OrderListState::Absent && !keys.empty()) {
        changes.push_back(verb(tense, L"wrote", L"write") + L" the order list PluginsSeq, which was missing");
    }
    const PluginSeq repaired = repairOrderList(stored, keys);
    std::vector<std::wstring> entryChanges = describeOrderRepair(stored, repaired, keys, tense);
    changes.insert(changes.end(), std::make_move_iterator(entryChanges.begin()), std::make_move_iterator(entryChanges.end()));
    std::vector<std::wstring>().swap(entryChanges);
    const bool rewrite = !changes.empty() || repaired != stored;
    // A list of millions of entries is held once at a time, not in three forms.
    PluginSeq().swap(stored);

    // The report is made before the write, so that what is written is said
    // even when memory runs short afterwards.
    std::wstring text;
    if (!rewrite) {
        text = L"the order list is right: it names each of the " + std::to_wstring(keys.size()) + L" plugin keys once\n";
    }
    for (std::wstring& change : changes) {
        text += change;
        text += L'\n';
        std::wstring().swap(change);
    }
    std::vector<std::wstring>().swap(changes);
    if (rewrite && dryRun) text += L"dry run: nothing was written\n";
    if (rewrite && !dryRun) {
        const Status status = writePluginsSeq(repaired);
        if (status != ERROR_SUCCESS) {
            return fail(L"cannot repair: the order list PluginsSeq could not be written (" + statusText(status) +
                        L"); nothing was changed");
        }
        written::orderList();
    }
    writeOut(text);
    nameWhatRepairLeaves();
    return kExitSuccess;
}

}  // namespace

int repairCommand(bool dryRun) {
    if (dryRun) {
        // A plan writes nothing, so it reads as a listing does.
        const ReadLock lock;
        return repairUnderLock(true);
    }
    const ChangeLock lock;
    if (!lock.held()) return lock.refuse(L"repair");
    return repairUnderLock(false);
}

}  // namespace plugreg::tool
