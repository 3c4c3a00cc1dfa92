#pragma once

#include <sys/types.h>

// Whether another thread of this process will run the handler of a signal sent to it, from the
// State, SigPnd and SigBlk lines of /proc/self/task/<tid>/status. A thread that blocks a signal
// for good (GLib's main-context thread blocks them all) never answers it, so those who sent it
// something need not wait for it; one that blocks every signal for a moment (pthread_create's
// caller does, around the clone) answers once it unblocks them.

enum class klcrash_signal_outlook {
    // Pending and not blocked by a thread that can take it, or taken by a thread that runs (it
    // is in the handler): the handler runs, or ends, once the thread gets the processor, however
    // busy the machine.
    handled_when_run,
    // Pending and blocked by a thread that runs: most unblock soon.
    handled_when_unblocked,
    // Pending and blocked by a thread that sleeps; pending for a thread in uninterruptible sleep
    // (vfork's parent waits there until its child executes another program or ends); taken by a
    // thread that sleeps without having run the handler (sigwaitinfo or a signalfd took it, or a
    // sanitizer's runtime keeps it for later); or the thread is stopped or ended.
    never_handled,
    // The status cannot be read.
    unknown,
};

/// The outlook of signo, sent to thread tid, whose handler has not yet told the sender it ran.
/// Async-signal-safe.
klcrash_signal_outlook klcrash_thread_signal_outlook(pid_t tid, int signo);
