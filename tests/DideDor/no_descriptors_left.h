// Leaves this process no file descriptor to open while it lives, as a busy host can, so that
// every open() fails with EMFILE. The limit is restored afterwards.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

namespace didedor::testing {

class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        ::getrlimit(RLIMIT_NOFILE, &saved_);
        // Every descriptor below the lowest free one is taken; a limit there leaves none.
        const int lowestFree = ::dup(0);
        ::close(lowestFree);
        rlimit limit = saved_;
        limit.rlim_cur = static_cast<rlim_t>(lowestFree);
        ::setrlimit(RLIMIT_NOFILE, &limit);
    }
    ~NoDescriptorsLeft() { ::setrlimit(RLIMIT_NOFILE, &saved_); }
    NoDescriptorsLeft(const NoDescriptorsLeft&) = delete;
    NoDescriptorsLeft& operator=(const NoDescriptorsLeft&) = delete;

private:
    rlimit saved_{};
};

}  // namespace didedor::testing
