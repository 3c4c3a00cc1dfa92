#pragma once

#include <sys/resource.h>
#include <unistd.h>
#include <cerrno>
#include <vector>

namespace klcrash::test {

// Fills the process's descriptor table for the life of the object: the soft limit is lowered to
// `limit` (a little above what a test program has open), then every free slot is taken. Both are
// given back when it goes.
class FullDescriptorTable {
public:
    explicit FullDescriptorTable(rlim_t limit = 256) {
        getrlimit(RLIMIT_NOFILE, &saved_);
        rlimit lowered = saved_;
        lowered.rlim_cur = limit;
        setrlimit(RLIMIT_NOFILE, &lowered);
        for (int fd; (fd = dup(STDERR_FILENO)) >= 0;)
            taken_.push_back(fd);
    }
    ~FullDescriptorTable() {
        for (int fd : taken_)
            close(fd);
        setrlimit(RLIMIT_NOFILE, &saved_);
    }
    FullDescriptorTable(const FullDescriptorTable&) = delete;
    FullDescriptorTable& operator=(const FullDescriptorTable&) = delete;

    /// Whether no descriptor can be had.
    static bool full() {
        const int fd = dup(STDERR_FILENO);
        if (fd >= 0)
            close(fd);
        return fd < 0 && errno == EMFILE;
    }

private:
    rlimit saved_{};
    std::vector<int> taken_;
};

}  // namespace klcrash::test
