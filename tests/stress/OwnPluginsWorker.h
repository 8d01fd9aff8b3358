#pragma once
// One writer among many: it registers its own plugins at random indexes and
// unregisters only its own, and after every call checks what a user relies
// on: each of its registered plugins is named by the stored order list (and
// listed by getPlugins), each of its unregistered ones is not.

#include <string>

namespace testreg {

struct WorkerTally {
    int calls = 0;
    int failedCalls = 0;        // an export reported 0, or a count below the worker's own keys
    int invalidOrderLists = 0;  // the stored order list was not a well-formed REG_MULTI_SZ
    int lostRegistrations = 0;  // an own registered plugin missing from the order list or the listing
    int revivedRemovals = 0;    // an own unregistered plugin named again by the order list

    int violations() const { return failedCalls + invalidOrderLists + lostRegistrations + revivedRemovals; }
    std::string summary(int worker) const;
};

// Makes `calls` calls as writer number `worker`; every writer has file names of its own.
WorkerTally runOwnPluginsWorker(int worker, int calls);

// The plugin list as this process sees it, in hex, byte for byte: every key
// and value below the root as the registry holds it, then what getPlugins
// gives (each element's length and code units). Two processes that see the
// same list describe it alike, whatever their architecture.
std::string describeList();

}  // namespace testreg
