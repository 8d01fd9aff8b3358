#include "ScratchRegistry.h"

#include <stdexcept>

namespace testreg {

namespace {

constexpr wchar_t kScratchParent[] = L"Software\\PluginRegistryTests";

std::wstring freshScratchPath() {
    static LONG counter = 0;
    return std::wstring(kScratchParent) + L"\\" + std::to_wstring(GetCurrentProcessId()) + L"-" +
           std::to_wstring(GetTickCount()) + L"-" + std::to_wstring(InterlockedIncrement(&counter));
}

}  // namespace

ScratchRegistry::ScratchRegistry() : path_(freshScratchPath()) {
    // The real HKEY_CURRENT_USER, before any redirection of ours.
    if (RegOverridePredefKey(HKEY_CURRENT_USER, nullptr) != ERROR_SUCCESS) throw std::runtime_error("override reset");
    LSTATUS status = RegCreateKeyExW(HKEY_CURRENT_USER, path_.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                                     KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr, &scratch_, nullptr);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot create the scratch key");
    status = RegOverridePredefKey(HKEY_CURRENT_USER, scratch_);
    if (status != ERROR_SUCCESS) throw std::runtime_error("cannot redirect HKEY_CURRENT_USER");
}

ScratchRegistry::~ScratchRegistry() {
    RegOverridePredefKey(HKEY_CURRENT_USER, nullptr);
    RegCloseKey(scratch_);
    RegDeleteTreeW(HKEY_CURRENT_USER, path_.c_str());
}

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
    scratch_ = nullptr;
}

}  // namespace testreg
