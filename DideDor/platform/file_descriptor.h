// A file descriptor that is closed when its owner goes.
#pragma once

#include <unistd.h>

#include <system_error>

#include "DideDor/platform/last_error.h"

namespace didedor {

class FileDescriptor {
public:
    explicit FileDescriptor(int fd = -1) : fd_(fd) {}
    ~FileDescriptor() { close(); }
    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    int get() const { return fd_; }
    // Closing reports late write errors of some file systems, so it is checked where it matters.
    std::error_code close() {
        const int fd = fd_;
        fd_ = -1;
        return fd >= 0 && ::close(fd) != 0 ? lastError() : std::error_code();
    }

private:
    int fd_;
};

}  // namespace didedor
