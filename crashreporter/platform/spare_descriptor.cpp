#include "crashreporter/platform/spare_descriptor.h"

#include "crashreporter/platform/file_identity.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>

namespace {

// One end of a pipe of its own, which no file of the program's can be taken for.
std::atomic<int> spare_fd{-1};
klcrash_file_identity spare_identity;

}  // namespace

bool klcrash_spare_descriptor_reserve() {
    if (spare_fd.load() >= 0)
        return true;
    int ends[2];
    if (syscall(SYS_pipe2, ends, O_CLOEXEC) != 0)
        return false;
    syscall(SYS_close, ends[1]);
    int none = -1;
    if (!klcrash_file_identity_of(ends[0], &spare_identity) ||
        !spare_fd.compare_exchange_strong(none, ends[0]))
        syscall(SYS_close, ends[0]);
    return true;
}

void klcrash_spare_descriptor_release() {
    // A number the program closed and took again for a file of its own stays its own.
    const int fd = spare_fd.exchange(-1);
    if (fd >= 0 && klcrash_descriptor_names(fd, spare_identity))
        syscall(SYS_close, fd);
}
