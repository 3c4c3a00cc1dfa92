#include "crashreporter/platform/spare_descriptor.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>

namespace {

std::atomic<int> spare_fd{-1};

}  // namespace

bool klcrash_spare_descriptor_reserve() {
    if (spare_fd.load() >= 0)
        return true;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, "/dev/null", O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return false;
    int none = -1;
    if (!spare_fd.compare_exchange_strong(none, fd))
        syscall(SYS_close, fd);
    return true;
}

void klcrash_spare_descriptor_release() {
    const int fd = spare_fd.exchange(-1);
    if (fd >= 0)
        syscall(SYS_close, fd);
}
