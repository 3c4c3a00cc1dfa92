#pragma once

#include <sys/types.h>

// Whether a signal sent to another thread of this process waits because the thread blocks it,
// from the SigPnd and SigBlk lines of /proc/self/task/<tid>/status. A thread that blocks a
// signal for good (GLib's main-context thread blocks them all) never answers it, so those who
// sent it something need not wait for it.

/// True when signo is pending for thread tid and the thread blocks it: no handler runs for it
/// until the thread unblocks it. (A thread running the signal's handler blocks it too, but it is
/// no longer pending then.) False otherwise, or when the status cannot be read.
/// Async-signal-safe.
bool klcrash_thread_blocks_pending_signal(pid_t tid, int signo);
