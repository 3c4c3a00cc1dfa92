#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

// Buffered output for crash time: small writes collect in a fixed buffer on the caller's
// stack, and an optional byte limit caps the file so that a runaway report cannot fill a disk.

constexpr size_t klcrash_async_file_buffer_size = 256;

struct klcrash_async_file {
    int fd;
    uint64_t limit_bytes;    // 0 = no limit
    uint64_t total_bytes;    // counted only when a limit is set
    bool descriptor_failed;  // a write to the descriptor failed: the file misses bytes
    uint64_t buffered;
    unsigned char buffer[klcrash_async_file_buffer_size];
};

/// Writes every byte, retrying after EINTR. Returns length, or -1 on failure.
ssize_t klcrash_async_write_all(int fd, const void* data, size_t length);

void klcrash_async_file_init(klcrash_async_file* file, int fd, uint64_t limit_bytes);

/// False when the write would pass the limit (nothing is written then) or the descriptor
/// fails. After a failed descriptor write the buffered bytes are dropped, so later writes
/// never land in the file out of order.
bool klcrash_async_file_write(klcrash_async_file* file, const void* data, size_t length);

bool klcrash_async_file_flush(klcrash_async_file* file);

/// Flushes and closes the descriptor; true only when both succeed.
bool klcrash_async_file_close(klcrash_async_file* file);
