// The stand-ins in front of the C library's file-opening and flushing calls. Each records the path when the
// calling thread has a CallerFileAccess and then calls the next definition (the sanitizer's
// interceptor or the C library's own).
#include "tests/DideDor/caller_file_access.h"

#include <dirent.h>
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <unistd.h>

namespace didedor::testing {
namespace {

// Points at the recorder living on this thread that was made last, or is null when there is none.
// Each thread has its own copy, so a call made on a worker thread finds null there and leaves no
// entry in the caller's recorder.
thread_local CallerFileAccess* current = nullptr;

template <typename Function>
Function next(const char* name) {
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The mode argument exists only when the flags create a file.
mode_t modeOf(int flags, va_list arguments) {
    // With O_RDONLY the argument list is left untouched and the result is 0; with O_CREAT and 0644
    // it is 0644. Reading an argument that the caller did not pass would be undefined behaviour.
    return (flags & (O_CREAT | O_TMPFILE)) != 0 ? static_cast<mode_t>(va_arg(arguments, int)) : 0;
}

}  // namespace

// Recorders nest like a stack: the new one remembers the one before it and takes its place. While
// the inner one lives, the outer one gets no entries, because recording adds to the current one
// alone.
CallerFileAccess::CallerFileAccess() : outer_(current) {
    current = this;
}

CallerFileAccess::~CallerFileAccess() {
    // Gives the place back to the outer recorder, or to null. This holds only if recorders end on
    // the thread that made them and in reverse order, as local variables in a scope do.
    current = outer_;
}

void CallerFileAccess::record(const char* path) {
    if (current != nullptr) {
        // A null path is stored as an empty string, since building a std::string from null is
        // undefined. The call still counts as one entry.
        current->paths_.emplace_back(path != nullptr ? path : "");
    }
}

void CallerFileAccess::recordFlush(const char* call) {
    if (current != nullptr) {
        current->flushes_.emplace_back(call);
    }
}

}  // namespace didedor::testing

using didedor::testing::CallerFileAccess;

extern "C" {

// Recording comes before the real call, so an open that fails is listed too, and errno on return
// is what the real call left.
int open(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = didedor::testing::modeOf(flags, arguments);
    va_end(arguments);
    CallerFileAccess::record(path);
    // Looked up once, on the first call, and kept; the initialisation of a local static is
    // thread-safe, so threads may race to get here.
    static const auto real = didedor::testing::next<int (*)(const char*, int, ...)>("open");
    // The mode is passed even when the caller gave none. It is then 0, and open ignores it unless
    // the flags create a file.
    return real(path, flags, mode);
}

int open64(const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = didedor::testing::modeOf(flags, arguments);
    va_end(arguments);
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(const char*, int, ...)>("open64");
    return real(path, flags, mode);
}

// The path is listed as the caller gave it: one relative to the folder is not resolved, and the
// folder itself is not noted.
int openat(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = didedor::testing::modeOf(flags, arguments);
    va_end(arguments);
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(int, const char*, int, ...)>("openat");
    return real(folder, path, flags, mode);
}

int openat64(int folder, const char* path, int flags, ...) {
    va_list arguments;
    va_start(arguments, flags);
    const mode_t mode = didedor::testing::modeOf(flags, arguments);
    va_end(arguments);
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(int, const char*, int, ...)>("openat64");
    return real(folder, path, flags, mode);
}

// Optimised builds check calls to the C library (_FORTIFY_SOURCE), which turns an open without a
// mode into these entries instead of the ones above.
int __open_2(const char* path, int flags) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(const char*, int)>("__open_2");
    return real(path, flags);
}

// No mode can follow here, so the call is forwarded with the fixed two-argument type and modeOf is
// not needed.
int __open64_2(const char* path, int flags) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(const char*, int)>("__open64_2");
    return real(path, flags);
}

int __openat_2(int folder, const char* path, int flags) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(int, const char*, int)>("__openat_2");
    return real(folder, path, flags);
}

int __openat64_2(int folder, const char* path, int flags) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<int (*)(int, const char*, int)>("__openat64_2");
    return real(folder, path, flags);
}

FILE* fopen(const char* __restrict path, const char* __restrict mode) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<FILE* (*)(const char*, const char*)>("fopen");
    return real(path, mode);
}

FILE* fopen64(const char* __restrict path, const char* __restrict mode) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<FILE* (*)(const char*, const char*)>("fopen64");
    return real(path, mode);
}

DIR* opendir(const char* path) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<DIR* (*)(const char*)>("opendir");
    return real(path);
}

// No file is opened here, but the link's path joins the same list, so a test that expects no paths
// also rules out link reads.
ssize_t readlink(const char* __restrict path, char* __restrict buffer, size_t size) {
    CallerFileAccess::record(path);
    static const auto real = didedor::testing::next<ssize_t (*)(const char*, char*, size_t)>("readlink");
    return real(path, buffer, size);
}

// Only the name of the call is noted, not the descriptor, and it is noted before the flush runs,
// so a failed flush counts as well.
int fsync(int fd) {
    CallerFileAccess::recordFlush("fsync");
    static const auto real = didedor::testing::next<int (*)(int)>("fsync");
    return real(fd);
}

int syncfs(int fd) {
    CallerFileAccess::recordFlush("syncfs");
    static const auto real = didedor::testing::next<int (*)(int)>("syncfs");
    return real(fd);
}

}  // extern "C"
