#include "DideDor/transport/queue_folder_claims.h"

#include <fcntl.h>
#include <unistd.h>

#include <memory>

#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/file_lock.h"

namespace didedor {

QueueFolderClaims& QueueFolderClaims::of(const std::filesystem::path& folder) {
    static std::mutex registryLock;
    // Never destroyed: queues' workers and late upload answers may use it while the process exits.
    static auto* registry = new std::map<std::string, std::unique_ptr<QueueFolderClaims>>();
    const std::filesystem::path key = folder.lexically_normal();
    std::lock_guard guard(registryLock);
    auto& claims = (*registry)[key.string()];
    if (!claims) {
        claims.reset(new QueueFolderClaims(key));
    }
    return *claims;
}

bool QueueFolderClaims::lockFolder() {
    if (folderFd_ >= 0) {
        return true;
    }
    const int fd = ::open(folder_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Without a descriptor nothing can be read either; a missing folder has nothing to send.
        return true;
    }
    if (lockedElsewhere(fd)) {
        ::close(fd);
        return false;
    }
    // This process's queues never send a file twice, whether the folder could be locked or not.
    folderFd_ = fd;
    return true;
}

QueueFolderClaims::Claim QueueFolderClaims::claim(const std::string& name) {
    std::lock_guard guard(lock_);
    if (inFlight_.count(name) != 0) {
        return Claim::inFlight;
    }
    if (!lockFolder()) {
        debugLog("Another process is sending the records of " + folder_.string());
        return Claim::otherProcess;
    }
    inFlight_.insert(name);
    return Claim::claimed;
}

void QueueFolderClaims::unlockFolderIfIdle() {
    if (inFlight_.empty() && delivered_.empty() && folderFd_ >= 0) {
        ::close(folderFd_);
        folderFd_ = -1;
    }
}

void QueueFolderClaims::release(const std::string& name) {
    std::lock_guard guard(lock_);
    inFlight_.erase(name);
    unlockFolderIfIdle();
}

bool QueueFolderClaims::isInFlight(const std::string& name) const {
    std::lock_guard guard(lock_);
    return inFlight_.count(name) != 0;
}

std::optional<QueueFolderClaims::Delivered> QueueFolderClaims::delivered(const std::string& name) const {
    std::lock_guard guard(lock_);
    const auto found = delivered_.find(name);
    return found == delivered_.end() ? std::nullopt : std::optional(found->second);
}

void QueueFolderClaims::markDelivered(const std::string& name, Delivered delivered) {
    std::lock_guard guard(lock_);
    // Marked while the file is in flight, so the folder is locked and stays so while this is known.
    delivered_[name] = delivered;
}

void QueueFolderClaims::forgetDelivered(const std::string& name) {
    std::lock_guard guard(lock_);
    delivered_.erase(name);
    unlockFolderIfIdle();
}

std::map<std::string, QueueFolderClaims::Delivered> QueueFolderClaims::allDelivered() const {
    std::lock_guard guard(lock_);
    return delivered_;
}

}  // namespace didedor
