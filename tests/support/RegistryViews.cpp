/*
 * Plants a different plugin list in each registry view and tells which of them a given access
 * reaches. The 32-bit list is written through its literal Wow6432Node path in the 64-bit view, so
 * both lists can be set up and read whatever the program's own bitness.
 */
#include "RegistryViews.h"

#include <gtest/gtest.h>

#include <iterator>

namespace testreg {

const std::wstring kThirtyTwoBitRoot = L"Software\\Quillmarsh\\Wow6432Node\\QuillDeskCare\\FunctionalPlugins";

namespace {

constexpr bool kSixtyFourBitProgram = sizeof(void*) == 8;

}  // namespace

bool twoViews() {
    BOOL wow64 = FALSE;
    // A 64-bit program implies 64-bit Windows; a 32-bit one has to ask whether it runs under
    // WoW64.
    return kSixtyFourBitProgram || (IsWow64Process(GetCurrentProcess(), &wow64) && wow64);
}

std::wstring pathOfAInView(REGSAM view) {
    OwnedKey key;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, underRoot(L"plugin.a.dll").c_str(), 0, KEY_QUERY_VALUE | view,
                      &key.handle) != ERROR_SUCCESS) {
        return L"(no key)";
    }
    wchar_t text[64] = {};
    // The last unit is left out of the size, 126 of 128 bytes, so it stays zero and ends the text
    // even if the stored value has no NUL.
    DWORD bytes = sizeof text - sizeof(wchar_t);
    const LSTATUS status =
        RegQueryValueExW(key.handle, L"PluginPath", nullptr, nullptr, reinterpret_cast<BYTE*>(text), &bytes);
    return status == ERROR_SUCCESS ? std::wstring(text) : L"(no value)";
}

TreeSnapshot thirtyTwoBitTree() {
    TreeSnapshot tree = snapshotTree();
    for (auto entry = tree.begin(); entry != tree.end();) {
        // rfind from position 0 matches only at the start, making it a prefix test.
        entry = entry->first.rfind(kThirtyTwoBitRoot, 0) == 0 ? std::next(entry) : tree.erase(entry);
    }
    return tree;
}

void plantAListInEachView() {
    writeString(kThirtyTwoBitRoot + L"\\plugin.a.dll", L"PluginPath", L"C:\\32\\a.dll");
    writeString(kThirtyTwoBitRoot + L"\\plugin.z.dll", L"PluginPath", L"C:\\32\\z.dll");
    writeMultiString(kThirtyTwoBitRoot, L"PluginsSeq", {L"plugin.a.dll", L"plugin.z.dll"});
    addPluginKey(L"plugin.a.dll", L"C:\\64\\a.dll");
    addPluginKey(L"plugin.b.dll", L"C:\\64\\b.dll");
    writeOrder({L"plugin.b.dll", L"plugin.a.dll"});
    // What the view flags change here: under WoW64 the two views of the same
    // path are two keys; on 32-bit Windows they are one.
    ASSERT_EQ(pathOfAInView(KEY_WOW64_64KEY), L"C:\\64\\a.dll");
    ASSERT_EQ(pathOfAInView(KEY_WOW64_32KEY), twoViews() ? L"C:\\32\\a.dll" : L"C:\\64\\a.dll");
    // Flag 0 asks for no view, so it has to agree with the program's own bitness.
    ASSERT_EQ(pathOfAInView(0), pathOfAInView(kSixtyFourBitProgram ? KEY_WOW64_64KEY : KEY_WOW64_32KEY))
        << "the program's default view";
}

}  // namespace testreg
