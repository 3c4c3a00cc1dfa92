/*
 * Wraps flock, whose locks belong to the open file and end when its last descriptor closes.
 */
#include "DideDor/platform/file_lock.h"

#include <fcntl.h>
#include <sys/file.h>

#include <cerrno>

namespace didedor {

bool lockedElsewhere(int fd) {
    // On success the lock stays with fd after this returns.
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

FolderLock::FolderLock(const std::filesystem::path& folder)
    : fd_(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC)) {
    if (fd_.get() < 0) {
        error_ = lastError();
        return;
    }
    // A signal can interrupt the wait; that is no failure.
    while (::flock(fd_.get(), LOCK_EX) != 0) {
        if (errno != EINTR) {
            error_ = lastError();
            return;
        }
    }
}

}  // namespace didedor
