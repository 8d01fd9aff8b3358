#pragma once
// The order-list lock's names, and objects of those names made first, as
// another user or a hostile program could, for the tests of the lock's fallback.

#include <windows.h>

#include <memory>
#include <string>
#include <thread>

namespace testreg {

struct OwnedHandle {
    HANDLE handle = nullptr;
    OwnedHandle() = default;
    explicit OwnedHandle(HANDLE h) : handle(h) {}
    OwnedHandle(const OwnedHandle&) = delete;
    OwnedHandle& operator=(const OwnedHandle&) = delete;
    ~OwnedHandle() {
        if (handle != nullptr) CloseHandle(handle);
    }
};

// The name of a mutex that the library takes for the order-list lock, in the
// namespace `space` ("Global" or "Local"), computed here from the process's
// user SID without the library's code.
std::wstring orderListMutexName(const wchar_t* space);

enum class SquatKind {
    DenyingMutex,       // a mutex whose DACL denies the user everything
    ForeignOwnedMutex,  // a mutex owned by Local System, open to all (a null DACL)
    Event,              // an object of another type
};
const char* squatKindName(SquatKind kind);

// Holds an object of `name` made before anyone else had it (it keeps trying
// while a test process of ours has the name for a moment). A squatted mutex is
// owned by a thread of the squatter for as long as it lives, so that a caller
// that waited on it would wait its whole bound.
class NameSquatter {
public:
    NameSquatter(SquatKind kind, const std::wstring& name);
    ~NameSquatter();
    NameSquatter(const NameSquatter&) = delete;
    NameSquatter& operator=(const NameSquatter&) = delete;

    // False when the platform refused to make such an object.
    bool made() const { return object_.handle != nullptr; }

private:
    OwnedHandle object_;
    OwnedHandle holding_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    OwnedHandle stop_{CreateEventW(nullptr, TRUE, FALSE, nullptr)};
    std::thread holder_;
};

}  // namespace testreg
