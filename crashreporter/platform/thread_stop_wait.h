#pragma once

#include "crashreporter/platform/thread_suspend.h"

#include <ctime>

// How the suspender waits for a thread that has not answered the suspension signal within the
// common share of the budget: it looks at the thread's state once a share and gives it up as
// soon as it is no longer worth waiting for.
//  - One that will never handle the signal (it sleeps with it blocked, as GLib's main-context
//    thread does, sleeps in the kernel where no signal reaches it, as vfork's parent does, or it
//    is stopped or ended) costs no more than the common share.
//  - One that runs with it blocked (pthread_create's caller blocks every signal around the
//    clone), or whose state cannot be read, is waited for until the budget has passed.
//  - One that handles it once it gets the processor is waited for much longer: on a starved
//    machine its turn may be long in coming. Only a thread stuck in the kernel takes that long.

struct klcrash_stop_deadlines {
    long share_ms;
    timespec share_end;
    timespec budget_end;
    timespec patience_end;
};

/// The deadlines of a suspension that starts now with a budget of budget_ms.
klcrash_stop_deadlines klcrash_stop_deadlines_from_now(long budget_ms);

/// Waits for slot's thread to answer signo, then gives the slot up unless the thread answered
/// or its handler has begun saving, which never blocks and is waited for. Async-signal-safe.
void klcrash_await_thread_stop(klcrash_listed_thread* slot, int signo,
                               const klcrash_stop_deadlines& deadlines);
