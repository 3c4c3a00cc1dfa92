#include "crashreporter/platform/spare_descriptor.h"

#include "crashreporter/platform/file_identity.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>

namespace {

std::atomic<int> spare_fd{-1};
klcrash_file_identity spare_identity;

}  // namespace

bool klcrash_spare_descriptor_reserve() {
    if (spare_fd.load() >= 0)
        return true;
    const int fd = klcrash_placeholder_descriptor_open();
    if (fd < 0)
        return false;
    int none = -1;
    if (!klcrash_file_identity_of(fd, &spare_identity) || !spare_fd.compare_exchange_strong(none, fd))
        syscall(SYS_close, fd);
    return true;
}

void klcrash_spare_descriptor_release() {
    // A number the program closed and took again for a file of its own stays its own.
    const int fd = spare_fd.exchange(-1);
    if (fd >= 0 && klcrash_descriptor_names(fd, spare_identity))
        syscall(SYS_close, fd);
}
