#include "DideDor/platform/file_lock.h"

#include <sys/file.h>

#include <cerrno>

namespace didedor {

bool lockedElsewhere(int fd) {
    return ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
}

}  // namespace didedor
