// Leaves this process no file descriptor to open while it lives, as a busy host can, so that
// every open() fails with EMFILE. The limit is restored afterwards.
#pragma once

#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

namespace didedor::testing {

class NoDescriptorsLeft {
public:
    NoDescriptorsLeft() {
        // UBSan checks a virtual call through a pipe the first time it meets an object's type; the
        // error categories are met here, while a pipe can still be made.
        [[maybe_unused]] const bool warm =
            std::error_code(EMFILE, std::generic_category()) == std::errc::io_error ||
            std::error_code(EMFILE, std::system_category()) == std::errc::io_error;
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
