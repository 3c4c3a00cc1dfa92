/*
 * Reads a small file into the caller's buffer through raw system calls. The path is built on the
 * stack, then opened, if need be in the slot the spare descriptor gives up. Once released, the
 * spare is reserved again on both the failing and the normal way out.
 */
#include "crashreporter/platform/proc_file.h"

#include "crashreporter/platform/async_path.h"
#include "crashreporter/platform/spare_descriptor.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr size_t kPathSize = 64;

int open_read_only(const char* path) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
}

}  // namespace

ssize_t klcrash_proc_file_read(const char* prefix, pid_t id, const char* suffix, char* buffer, size_t size) {
    char text[kPathSize];
    klcrash_async_path path = klcrash_async_path_in(text, sizeof text);
    klcrash_async_path_append(&path, prefix);
    klcrash_async_path_append_decimal(&path, static_cast<uint64_t>(id));
    klcrash_async_path_append(&path, suffix);
    // Size 0 leaves no room even for the NUL, and a path cut short could name a different file.
    if (size == 0 || !path.fits)
        return -1;
    int fd = open_read_only(text);
    // With the descriptor table full, the spare lends its slot for this one read.
    const bool borrowed = fd < 0 && (errno == EMFILE || errno == ENFILE);
    if (borrowed) {
        klcrash_spare_descriptor_release();
        fd = open_read_only(text);
    }
    if (fd < 0) {
        if (borrowed)
            klcrash_spare_descriptor_reserve();
        return -1;
    }
    size_t filled = 0;
    bool failed = false;
    // One read may return less than asked, so it repeats until end of file, an error or a full
    // buffer: size 16 takes at most 15 bytes plus the NUL.
    while (filled + 1 < size) {
        const ssize_t got = syscall(SYS_read, fd, buffer + filled, size - 1 - filled);
        if (got < 0 && errno == EINTR)
            continue;
        failed = got < 0;
        if (got <= 0)
            break;
        filled += static_cast<size_t>(got);
    }
    syscall(SYS_close, fd);
    // Comes after the close, which frees the slot the spare needs.
    if (borrowed)
        klcrash_spare_descriptor_reserve();
    buffer[filled] = '\0';
    return failed ? -1 : static_cast<ssize_t>(filled);
}
