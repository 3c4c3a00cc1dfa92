/*
 * Recognises a file by device and inode through raw fstat calls, so a descriptor number reused for
 * another file is told apart.
 */
#include "crashreporter/platform/file_identity.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

bool stat_of(int fd, struct stat* status) {
    return fd >= 0 && syscall(SYS_fstat, fd, status) == 0;
}

}  // namespace

bool klcrash_file_identity_of(int fd, klcrash_file_identity* identity) {
    struct stat status {};
    if (!stat_of(fd, &status))
        return false;
    *identity = {status.st_dev, status.st_ino, status.st_nlink == 0};
    return true;
}

bool klcrash_descriptor_names(int fd, const klcrash_file_identity& identity) {
    struct stat status {};
    // A file recorded as unnamed stops matching once it is linked, as its link count is then above
    // 0.
    return stat_of(fd, &status) && status.st_dev == identity.device && status.st_ino == identity.inode &&
           (!identity.unnamed || status.st_nlink == 0);
}

int klcrash_placeholder_descriptor_open() {
    int ends[2];
    if (syscall(SYS_pipe2, ends, O_CLOEXEC) != 0)
        return -1;
    // The read end alone keeps the pipe alive, so one slot is held, not two.
    syscall(SYS_close, ends[1]);
    return ends[0];
}
