#include "crashreporter/platform/proc_file.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>

namespace {

constexpr size_t kPathSize = 64;

// Appends text at *length; false when it does not fit with its NUL.
bool append(char (&path)[kPathSize], size_t* length, const char* text) {
    for (; *text != '\0'; ++text) {
        if (*length + 1 >= kPathSize)
            return false;
        path[(*length)++] = *text;
    }
    path[*length] = '\0';
    return true;
}

bool append_decimal(char (&path)[kPathSize], size_t* length, pid_t id) {
    char digits[16];
    size_t count = 0;
    auto value = static_cast<unsigned long>(id);
    do {
        digits[count++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    char text[17];
    for (size_t i = 0; i < count; ++i)
        text[i] = digits[count - 1 - i];
    text[count] = '\0';
    return append(path, length, text);
}

}  // namespace

ssize_t klcrash_proc_file_read(const char* prefix, pid_t id, const char* suffix, char* buffer, size_t size) {
    char path[kPathSize];
    size_t length = 0;
    if (size == 0 || !append(path, &length, prefix) || !append_decimal(path, &length, id) ||
        !append(path, &length, suffix))
        return -1;
    const int fd = static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, O_RDONLY | O_CLOEXEC));
    if (fd < 0)
        return -1;
    size_t filled = 0;
    bool failed = false;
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
    buffer[filled] = '\0';
    return failed ? -1 : static_cast<ssize_t>(filled);
}
