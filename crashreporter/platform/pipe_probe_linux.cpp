#include "crashreporter/platform/pipe_probe.h"

#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/file_identity.h"

#include <fcntl.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace {

// Both ends are non-blocking: a probe never waits, even when a forked child that shares the
// pipe probes at the same moment.
std::atomic<int> probe_read_fd{-1};
std::atomic<int> probe_write_fd{-1};
klcrash_file_identity probe_identity;  // both ends name the one pipe

constexpr size_t drain_chunk = 512;
constexpr int max_busy_retries = 8;

void drain(int fd, size_t count) {
    unsigned char scratch[drain_chunk];
    while (count > 0) {
        const ssize_t got = ::read(fd, scratch, count < sizeof(scratch) ? count : sizeof(scratch));
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return;  // someone else emptied it; what is left over is theirs to account for
        }
        count -= static_cast<size_t>(got);
    }
}

}  // namespace

bool klcrash_pipe_probe_open() {
    if (probe_write_fd.load() >= 0) {
        return true;
    }
    int fds[2];
    if (pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) {
        return false;
    }
    if (!klcrash_file_identity_of(fds[0], &probe_identity)) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    probe_read_fd.store(fds[0]);
    probe_write_fd.store(fds[1]);
    return true;
}

size_t klcrash_pipe_probe_readable(uint64_t address, size_t length) {
    const int read_fd = probe_read_fd.load(std::memory_order_relaxed);
    const int write_fd = probe_write_fd.load(std::memory_order_relaxed);
    // Our memory must never go into a file of the program's that took a number of the pipe's.
    if (!klcrash_descriptor_names(write_fd, probe_identity) ||
        !klcrash_descriptor_names(read_fd, probe_identity)) {
        return 0;
    }
    const uint64_t page = klcrash_async_page_size();
    size_t readable = 0;
    int busy = 0;
    while (readable < length) {
        // At most to the end of the current page, so one write covers one protection.
        const uint64_t at = address + readable;
        const uint64_t to_page_end = page - (at & (page - 1));
        const size_t chunk = length - readable < to_page_end ? length - readable : to_page_end;
        const ssize_t written = write(write_fd, reinterpret_cast<const void*>(at), chunk);
        if (written > 0) {
            drain(read_fd, static_cast<size_t>(written));
            readable += static_cast<size_t>(written);
            continue;
        }
        if (written < 0 && (errno == EINTR || (errno == EAGAIN && ++busy <= max_busy_retries))) {
            continue;
        }
        break;  // EFAULT: the first byte of this chunk cannot be read
    }
    return readable;
}
