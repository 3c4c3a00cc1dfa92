#include "DideDor/transport/library_name.h"

#include <atomic>
#include <mutex>

#include "DideDor/transport/config.h"

namespace didedor {
namespace {

// Never destroyed: events are still built on the SDK's worker threads while the process exits.
std::mutex& nameLock() {
    static auto* lock = new std::mutex;
    return *lock;
}

std::string& storedName() {
    static auto* name = new std::string(kLibraryName);
    return *name;
}

std::atomic<bool> namesTheSessionWrapper{false};

}  // namespace

std::string libraryName() {
    std::lock_guard lock(nameLock());
    return storedName();
}

void setLibraryName(std::string name) {
    std::lock_guard lock(nameLock());
    namesTheSessionWrapper = name == kReactNativeLibraryName;
    storedName() = std::move(name);
}

bool wrapperManagesSessions() {
    return namesTheSessionWrapper;
}

}  // namespace didedor
