#pragma once

#include <sys/types.h>

// What a descriptor the reporter opened ahead names, so that it is used at crash time only while
// it still names that. A program that closes descriptors it does not own (a daemon's clean-up
// loop, a double close) may have a file of its own at the number by then: the reporter must
// neither write, read, move nor close it.

struct klcrash_file_identity {
    dev_t device = 0;
    ino_t inode = 0;
    bool unnamed = false;  // the file had no name (an O_TMPFILE not yet linked)
};

/// What fd names; false when it names nothing. Async-signal-safe.
bool klcrash_file_identity_of(int fd, klcrash_file_identity* identity);

/// Whether fd still names the file identity was taken of (and, for an unnamed one, it still has
/// no name). Async-signal-safe.
bool klcrash_descriptor_names(int fd, const klcrash_file_identity& identity);

/// A descriptor that keeps a slot for a later open: the read end of a pipe of its own, which no
/// file of the program's can be taken for. -1 when none can be had. Async-signal-safe.
int klcrash_placeholder_descriptor_open();
