#pragma once

#include "crashreporter/platform/file_identity.h"

#include <sys/types.h>
#include <atomic>
#include <climits>

// The pending crash report's file, made ready in normal context so that a crash can write its
// report whatever state the process is in. A report is written aside and moved over the pending
// one only once it is whole, so a crash whose write fails (a full disk) leaves the earlier report
// as it was. Where the file system makes unnamed files (O_TMPFILE), the aside file is made ahead
// and named when the report is whole: a crash then needs no free descriptor, and no other thread
// can take the one it writes through. Elsewhere a placeholder descriptor is held instead and
// released for the aside file's open, which the caller does only once the other threads are
// stopped. Aside files are named after the pending report and the process writing them, so that
// a parent and its forked children crashing at once never write into one file. The file is
// made ready once: a report leaves its slot free for the post-crash callback, and a later crash
// (after an abort that did not end the process) opens its aside file by name. So does a crash
// whose ready descriptor no longer names what it was opened for: the program closed it and may
// have a file of its own at the number, which is left as it is. A directory removed since it was
// made ready is made again.
struct klcrash_report_file {
    char path[PATH_MAX];
    char directory[PATH_MAX];
    bool unnamed_files = false;  // whether the directory's file system makes unnamed files
    // The unnamed file or the placeholder, -1 once taken, and the process that made it: a
    // forked child holds a copy of its parent's descriptor, which writes into the parent's file.
    std::atomic<int> ready_fd{-1};
    std::atomic<pid_t> ready_owner{0};
    klcrash_file_identity ready_identity;
    // Whether the descriptor being written through is an unnamed file.
    bool writing_unnamed = false;
};

/// Takes path, in an existing directory, as the pending report's and makes its aside file ready.
/// False, with errno, when the path is too long. Normal context.
bool klcrash_report_file_prepare(klcrash_report_file* file, const char* path);

/// A descriptor to write a report into, -1 when none can be had. Call with the other threads
/// stopped. Async-signal-safe.
int klcrash_report_file_open(klcrash_report_file* file);

/// Closes fd and gives what was written through it the pending report's name, replacing the
/// earlier report; false, the earlier report kept, when it cannot. Async-signal-safe.
bool klcrash_report_file_publish(klcrash_report_file* file, int fd);

/// Closes fd and removes what was written through it: the pending report stays as it was.
/// Async-signal-safe.
void klcrash_report_file_discard(klcrash_report_file* file, int fd);
