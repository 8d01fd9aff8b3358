// plugreg's diagnosis built into this program, for the one state a real
// registry cannot be put in: a root key that opens for reading but whose order
// list fails to read (the key deleted between the two, say). This program's
// RegQueryValueExW, which the diagnosis calls, refuses PluginsSeq.
#include <windows.h>

#include <gtest/gtest.h>

#include <cwchar>

#include "support/ImportRedirection.h"
#include "support/RawRegistry.h"
#include "support/ScratchRegistry.h"
#include "tools/plugreg/Diagnosis.h"

using namespace testreg;

namespace {

using RegQueryValueExFunction = LSTATUS(WINAPI*)(HKEY, LPCWSTR, LPDWORD, LPDWORD, LPBYTE, LPDWORD);
RegQueryValueExFunction realRegQueryValueEx = nullptr;

LSTATUS WINAPI queryThatRefusesTheOrderList(HKEY key, LPCWSTR name, LPDWORD reserved, LPDWORD type, LPBYTE data,
                                            LPDWORD bytes) {
    if (name != nullptr && std::wcscmp(name, L"PluginsSeq") == 0) return ERROR_KEY_DELETED;
    return realRegQueryValueEx(key, name, reserved, type, data, bytes);
}

// For its life, this program's reads of PluginsSeq fail.
struct UnreadableOrderList {
    UnreadableOrderList() {
        realRegQueryValueEx = reinterpret_cast<RegQueryValueExFunction>(redirectImport(
            "advapi32.dll", "RegQueryValueExW", reinterpret_cast<const void*>(&queryThatRefusesTheOrderList)));
    }
    ~UnreadableOrderList() {
        redirectImport("advapi32.dll", "RegQueryValueExW", reinterpret_cast<const void*>(realRegQueryValueEx));
    }
};

class Diagnosis : public RegistryTest {};

TEST_F(Diagnosis, AnOrderListThatFailsToReadIsOrderUnreadableNotAbsent) {
    addPluginKey(L"plugin.a.dll", L"C:\\a.dll");
    writeOrder({L"plugin.a.dll"});
    plugreg::tool::Diagnosis diagnosis;
    {
        const UnreadableOrderList refused;
        diagnosis = plugreg::tool::diagnosePluginTree();
    }
    ASSERT_TRUE(diagnosis.rootPresent);
    EXPECT_EQ(diagnosis.pluginKeys, 1u);
    EXPECT_EQ(diagnosis.listedPaths, 0u);
    bool found = false;
    for (const auto& finding : diagnosis.findings) {
        EXPECT_NE(finding.code, "order-absent");
        if (finding.code == "order-unreadable") {
            found = true;
            EXPECT_EQ(finding.subject, L"PluginsSeq");
        }
    }
    EXPECT_TRUE(found);
}

}  // namespace
