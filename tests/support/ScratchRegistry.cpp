/*
 * Gives each test an empty HKEY_CURRENT_USER of its own by redirecting the process to a new key
 * below the real one. Setting up clears an earlier redirection, sweeps leftovers, creates the key
 * and redirects to it, in that order, because scratch paths are relative to the real root.
 * redirectTo does only the last step, for a scratch key that exists already.
 */
#include "ScratchRegistry.h"

#include "RawRegistry.h"

#include <cwchar>
#include <stdexcept>
#include <vector>

namespace testreg {

namespace {

constexpr wchar_t kScratchParent[] = L"Software\\PluginRegistryTests";

std::wstring freshScratchPath() {
    static LONG counter = 0;
    // The counter keeps names apart that are made within one tick.
    return std::wstring(kScratchParent) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
}

// Scratch keys are named "<pid>-<tick>-<n>"; one whose process is gone was
// left by a crashed run and is deleted.
void deleteStaleScratchKeys() {
    HKEY parent = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, kScratchParent, 0, KEY_ENUMERATE_SUB_KEYS | KEY_WOW64_64KEY, &parent) !=
        ERROR_SUCCESS) {
        return;
    }
    std::vector<std::wstring> stale;
    wchar_t name[256];
    for (DWORD index = 0;; ++index) {
        DWORD length = 256;
        if (RegEnumKeyExW(parent, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        // Parsing stops at the first hyphen: 4120-99831-1 gives 4120.
        const DWORD pid = static_cast<DWORD>(std::wcstoul(name, nullptr, 10));
        HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
        // A running process is not signalled, so a wait of zero times out; an ended one returns at
        // once.
        const bool alive = process != nullptr && WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
        if (process) CloseHandle(process);
        if (!alive) stale.emplace_back(name, length);
    }
    RegCloseKey(parent);
    // Deleted only after the enumeration, whose indexes would otherwise shift.
    for (const auto& key : stale) {
        deleteTreeIn64BitView(HKEY_CURRENT_USER, std::wstring(kScratchParent) + L"\\" + key);
    }
}

}  // namespace

ScratchRegistry::ScratchRegistry() : path_(freshScratchPath()) {
    // The real HKEY_CURRENT_USER, before any redirection of ours.
    if (RegOverridePredefKey(HKEY_CURRENT_USER, nullptr) != ERROR_SUCCESS) throw std::runtime_error("override reset");
    deleteStaleScratchKeys();
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &scratch_, nullptr);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot create the scratch key");
    status = RegOverridePredefKey(HKEY_CURRENT_USER, scratch_);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
}

ScratchRegistry::~ScratchRegistry() {
    // The redirection has to end first, or path_ would be looked up inside the scratch key and
    // nothing deleted.
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratch_);
    deleteTreeIn64BitView(HKEY_CURRENT_USER, path_);
}

// Must be called before any redirection, as the path is resolved against the current
// HKEY_CURRENT_USER.
bool redirectTo(const std::wstring& scratchPath) {
    HKEY scratch = nullptr;
    if (RegOpenKeyExW(HKEY_CURRENT_USER, scratchPath.c_str(), 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, &scratch) !=
        ERROR_SUCCESS) {
        return false;
    }
    // The process keeps the handle for as long as the redirection lasts.
    return RegOverridePredefKey(HKEY_CURRENT_USER, scratch) == ERROR_SUCCESS;
}

void RegistryTest::SetUp() { scratch_ = new ScratchRegistry(); }

void RegistryTest::TearDown() {
    delete scratch_;
    // Cleared so that a second TearDown deletes nothing.
    scratch_ = nullptr;
}

}  // namespace testreg
