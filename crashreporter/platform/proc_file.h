#pragma once

#include <sys/types.h>
#include <cstddef>

// Small /proc files read at crash time: raw system calls into the caller's buffer, no
// allocation, so async-signal-safe. Each read needs one free descriptor for its duration; when
// the process has used up its descriptor table, the spare descriptor (spare_descriptor.h) lends
// its slot.

/// Reads the file named prefix, the decimal id, then suffix (e.g. "/proc/", 42, "/stat") into
/// buffer, NUL-terminated; the number of bytes read, or -1 when it cannot be opened or read. A
/// file longer than size - 1 bytes is cut there.
ssize_t klcrash_proc_file_read(const char* prefix, pid_t id, const char* suffix, char* buffer, size_t size);
