#pragma once

#include <signal.h>
#include <sys/types.h>

// A real-time signal the reporter uses for its own ends (preparing alternate stacks, stopping
// threads for a report). A program may use the same signal: the reporter sends its own with a
// code of its own, and hands any other delivery to the action it replaced, as if the reporter
// were not there.
struct klcrash_own_signal {
    int signo = 0;
    struct sigaction previous {};  // the program's action before ours
};

/// Installs handler for signo with flags and mask, keeping the action it replaces (unless that
/// is handler itself, installed earlier). False, with errno, when it cannot. Normal context.
bool klcrash_own_signal_install(klcrash_own_signal* own, int signo, void (*handler)(int, siginfo_t*, void*),
                                int flags, const sigset_t& mask);

/// The signal with value as this process sends it, to be made once for several sends: each call
/// of getpid and getuid is a system call. Async-signal-safe.
siginfo_t klcrash_own_signal_info(const klcrash_own_signal& own, sigval value);

/// Sends info to thread tid of this process. Async-signal-safe.
bool klcrash_own_signal_send(const siginfo_t& info, pid_t tid);

/// From the handler: true when the delivery is the reporter's own. Otherwise it is handed to the
/// action the reporter replaced, when that runs code, and the result is false. Async-signal-safe.
bool klcrash_own_signal_take(const klcrash_own_signal& own, siginfo_t* info, void* uap);
