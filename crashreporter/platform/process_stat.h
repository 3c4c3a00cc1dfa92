#pragma once

#include <sys/types.h>
#include <cstddef>
#include <cstdint>

// The facts of /proc/<pid>/stat that a report names a process by. Reading them is
// async-signal-safe, so that a crash in a process forked after the reporter was prepared can
// still say which process it was.

struct klcrash_process_stat {
    pid_t parent_process_id;
    // The command name as the kernel keeps it (at most 15 bytes), not NUL-terminated.
    char command[16];
    size_t command_length;
    // Wall-clock start; zero until klcrash_process_stat_prepare has run.
    uint64_t start_seconds;
    uint32_t start_microseconds;
};

/// Reads the boot time and the kernel's tick rate once, so that later reads can turn a start
/// tick count into wall-clock time. Normal context; false when either cannot be read.
bool klcrash_process_stat_prepare();

/// Reads /proc/<pid>/stat; false when the process does not exist or the file cannot be read
/// or parsed. Async-signal-safe.
bool klcrash_process_stat_read(pid_t pid, klcrash_process_stat* stat);
