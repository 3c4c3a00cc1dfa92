#include "DideDor/transport/library_name.h"

#include <mutex>

#include "DideDor/transport/config.h"

namespace didedor {
namespace {

std::mutex nameLock;
std::string& storedName() {
    static std::string name(kLibraryName);
    return name;
}

}  // namespace

std::string libraryName() {
    std::lock_guard lock(nameLock);
    return storedName();
}

void setLibraryName(std::string name) {
    std::lock_guard lock(nameLock);
    storedName() = std::move(name);
}

}  // namespace didedor
