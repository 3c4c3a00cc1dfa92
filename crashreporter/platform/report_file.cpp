#include "crashreporter/platform/report_file.h"

#include "crashreporter/platform/async_path.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstring>

namespace {

// Reports carry the application's event context: only the user may read them.
constexpr mode_t kReportMode = 0600;
constexpr mode_t kDirectoryMode = 0700;

int open_at(const char* path, int flags) {
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, kReportMode));
}

void close_fd(int fd) {
    syscall(SYS_close, fd);
}

void unlink_path(const char* path) {
    syscall(SYS_unlinkat, AT_FDCWD, path, 0);
}

// After a call that failed for want of the report's directory: makes it again, with any folder
// above it that went too, user-only (the cache may have been emptied while the program ran).
// True when the directory is there now.
bool made_directory_again(const klcrash_report_file* file) {
    if (errno != ENOENT)
        return false;
    char buffer[PATH_MAX];
    klcrash_async_path directory = klcrash_async_path_in(buffer, sizeof buffer);
    klcrash_async_path_append(&directory, file->directory);
    for (size_t i = 1; i < directory.length; ++i) {
        if (buffer[i] != '/')
            continue;
        buffer[i] = '\0';
        syscall(SYS_mkdirat, AT_FDCWD, buffer, kDirectoryMode);
        buffer[i] = '/';
    }
    return syscall(SYS_mkdirat, AT_FDCWD, buffer, kDirectoryMode) == 0 || errno == EEXIST;
}

int open_unnamed(const klcrash_report_file* file) {
    return open_at(file->directory, O_TMPFILE | O_RDWR | O_CLOEXEC);
}

// The pending report's path followed by ".<pid>".
bool aside_path(const klcrash_report_file* file, char (&buffer)[PATH_MAX]) {
    klcrash_async_path aside = klcrash_async_path_in(buffer, sizeof buffer);
    klcrash_async_path_append(&aside, file->path);
    klcrash_async_path_append(&aside, ".");
    klcrash_async_path_append_decimal(&aside, static_cast<uint64_t>(getpid()));
    return aside.fits;
}

// Names an unnamed file through its /proc entry, which needs no privilege (AT_EMPTY_PATH does).
// The calling thread's entry: the process's own is gone once the main thread has ended (a
// thread-group leader that called pthread_exit stays a zombie without descriptors). A file left
// under that name by an earlier process with this id goes first.
bool name_unnamed(int fd, const char* aside) {
    char buffer[40];
    klcrash_async_path proc = klcrash_async_path_in(buffer, sizeof buffer);
    klcrash_async_path_append(&proc, "/proc/thread-self/fd/");
    klcrash_async_path_append_decimal(&proc, static_cast<uint64_t>(fd));
    unlink_path(aside);
    return syscall(SYS_linkat, AT_FDCWD, buffer, AT_FDCWD, aside, AT_SYMLINK_FOLLOW) == 0;
}

// Whether unnamed files in the directory can be named: one is made and named to find out, and
// removed again.
bool can_name_unnamed_files(const klcrash_report_file* file) {
    char aside[PATH_MAX];
    const int probe = open_unnamed(file);
    if (probe < 0)
        return false;
    const bool named = aside_path(file, aside) && name_unnamed(probe, aside);
    close_fd(probe);
    if (named)
        unlink_path(aside);
    return named;
}

}  // namespace

bool klcrash_report_file_prepare(klcrash_report_file* file, const char* path) {
    const size_t length = std::strlen(path);
    if (length >= sizeof file->path) {
        errno = ENAMETOOLONG;
        return false;
    }
    std::memcpy(file->path, path, length + 1);
    // The directory is what comes before the last slash ("/" for a file at the root).
    const char* slash = std::strrchr(path, '/');
    const char* directory = slash == nullptr ? "." : path;
    const size_t directory_length =
        slash == nullptr ? 1 : static_cast<size_t>(slash - path) + (slash == path);
    std::memcpy(file->directory, directory, directory_length);
    file->directory[directory_length] = '\0';
    file->unnamed_files = can_name_unnamed_files(file);
    // Without a descriptor now, a crash opens its aside file by name, if it can.
    const int fd = file->unnamed_files ? open_unnamed(file) : klcrash_placeholder_descriptor_open();
    file->ready_owner.store(getpid());
    if (fd >= 0 && klcrash_file_identity_of(fd, &file->ready_identity))
        file->ready_fd.store(fd);
    else if (fd >= 0)
        close_fd(fd);
    return true;
}

int klcrash_report_file_open(klcrash_report_file* file) {
    int ready = file->ready_fd.exchange(-1);
    if (ready >= 0 && !klcrash_descriptor_names(ready, file->ready_identity))
        ready = -1;  // the program's now
    file->writing_unnamed = ready >= 0 && file->unnamed_files && file->ready_owner.load() == getpid();
    if (file->writing_unnamed)
        return ready;
    // A placeholder, or a forked child's copy of its parent's file: its slot serves the open.
    if (ready >= 0)
        close_fd(ready);
    char aside[PATH_MAX];
    if (!aside_path(file, aside))
        return -1;
    constexpr int kFlags = O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC;
    const int fd = open_at(aside, kFlags);
    return fd < 0 && made_directory_again(file) ? open_at(aside, kFlags) : fd;
}

bool klcrash_report_file_publish(klcrash_report_file* file, int fd) {
    char aside[PATH_MAX];
    const bool named = aside_path(file, aside) && (!file->writing_unnamed || name_unnamed(fd, aside) ||
                                                   (made_directory_again(file) && name_unnamed(fd, aside)));
    close_fd(fd);
    const bool published = named && syscall(SYS_renameat2, AT_FDCWD, aside, AT_FDCWD, file->path, 0) == 0;
    if (named && !published)
        unlink_path(aside);
    return published;
}

void klcrash_report_file_discard(klcrash_report_file* file, int fd) {
    close_fd(fd);
    char aside[PATH_MAX];
    if (!file->writing_unnamed && aside_path(file, aside))
        unlink_path(aside);
}
