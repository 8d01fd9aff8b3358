#pragma once
// Registry tests never touch a user's own data: for the life of a test, this
// process's HKEY_CURRENT_USER is redirected to a fresh scratch key, which is
// deleted afterwards. The library, loaded in the same process, sees the same
// redirection.

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace testreg {

class ScratchRegistry {
public:
    ScratchRegistry();
    ~ScratchRegistry();
    ScratchRegistry(const ScratchRegistry&) = delete;
    ScratchRegistry& operator=(const ScratchRegistry&) = delete;

    // The scratch key's path below the real HKEY_CURRENT_USER, for another
    // process to redirect itself to the same key (redirectTo).
    const std::wstring& path() const { return path_; }

private:
    std::wstring path_;
    HKEY scratch_ = nullptr;
};

// Redirects this process's HKEY_CURRENT_USER to an existing scratch key made by
// another process; false when it cannot.
bool redirectTo(const std::wstring& scratchPath);

// A test that starts from an empty HKEY_CURRENT_USER.
class RegistryTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;
    const ScratchRegistry& scratch() const { return *scratch_; }

private:
    ScratchRegistry* scratch_ = nullptr;
};

}  // namespace testreg
