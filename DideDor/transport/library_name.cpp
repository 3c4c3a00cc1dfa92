#include "DideDor/transport/library_name.h"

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

}  // namespace

std::string libraryName() {
    std::lock_guard lock(nameLock());
    return storedName();
}

void setLibraryName(std::string name) {
    std::lock_guard lock(nameLock());
    storedName() = std::move(name);
}

}  // namespace didedor
