/*
 * Collects small writes in a fixed buffer and sends them to a descriptor in order. A write first
 * charges the optional limit, then flushes if the new bytes do not fit, then copies them or, when
 * they exceed the whole buffer, writes them directly. Init comes first and close last, since
 * buffered bytes need a flush to get out.
 */
#include "crashreporter/memory/async_file.h"

#include "crashreporter/memory/async_bytes.h"

#include <unistd.h>
#include <cerrno>

ssize_t klcrash_async_write_all(int fd, const void* data, size_t length) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    size_t written = 0;
    while (written < length) {
        const ssize_t result = write(fd, bytes + written, length - written);
        // errno means something only after a failed call; a stale EINTR must not turn a write
        // that makes no progress into an endless loop.
        if (result < 0 && errno == EINTR) {
            continue;
        }
        if (result <= 0) {
            return -1;
        }
        written += static_cast<size_t>(result);
    }
    return static_cast<ssize_t>(length);
}

void klcrash_async_file_init(klcrash_async_file* file, int fd, uint64_t limit_bytes) {
    file->fd = fd;
    file->limit_bytes = limit_bytes;
    file->total_bytes = 0;
    file->descriptor_failed = false;
    file->buffered = 0;
}

bool klcrash_async_file_write(klcrash_async_file* file, const void* data, size_t length) {
    if (file->limit_bytes != 0) {
        // total_bytes never exceeds the limit, so the subtraction cannot wrap: with 90 of 100
        // bytes counted, 10 more pass and 11 are refused.
        if (length > file->limit_bytes - file->total_bytes) {
            return false;
        }
        file->total_bytes += length;
    }
    if (file->buffered + length > klcrash_async_file_buffer_size && !klcrash_async_file_flush(file)) {
        return false;
    }
    // The flush above has emptied the buffer by now, so a large block sent directly still follows
    // the earlier bytes.
    if (length > klcrash_async_file_buffer_size) {
        const bool written = klcrash_async_write_all(file->fd, data, length) >= 0;
        file->descriptor_failed |= !written;
        return written;
    }
    klcrash_async_copy_bytes(file->buffer + file->buffered, data, length);
    file->buffered += length;
    return true;
}

bool klcrash_async_file_flush(klcrash_async_file* file) {
    if (file->buffered == 0) {
        return true;
    }
    const bool written = klcrash_async_write_all(file->fd, file->buffer, file->buffered) >= 0;
    file->descriptor_failed |= !written;
    // Emptied after a failure too: part of the buffer may already be written, and a retry would
    // repeat it.
    file->buffered = 0;
    return written;
}

bool klcrash_async_file_close(klcrash_async_file* file) {
    const bool flushed = klcrash_async_file_flush(file);
    const bool closed = close(file->fd) == 0;
    return flushed && closed;
}
