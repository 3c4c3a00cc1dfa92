#pragma once

#include <signal.h>

// The calls of earlier handlers (actions installed before ours, which the chain runs) that a
// thread is inside, so that what happens while one runs is dealt with as the kernel would deal
// with it without us: the handler's change of its own action changes its place in the chain,
// not the process's action, a fault of the signal the kernel would have blocked for it is a
// crash, and that signal sent meanwhile waits until the handler returns.
//
// Calls are kept per thread, and only those made on the thread's alternate stack, where ours
// runs: a call is over once the thread runs above it there, or elsewhere, so one that an
// earlier handler left with longjmp is over too. Async-signal-safe.
namespace klcrash::signals {

struct EarlierHandlerCall {
    int signo;
    siginfo_t* delivery;  // what the handler was given
    bool signal_held;     // whether the kernel would have blocked signo while it ran
    bool owes_delivery;   // signo was sent meanwhile and waits for the handler's return
    siginfo_t owed;
};

/// Records a call that the calling thread makes from frame (the caller's own frame address),
/// inside the handler of a signal whose context holds the thread's alternate stack as alternate;
/// null when it cannot be recorded: the thread does not run on that stack, or is inside too many
/// calls already.
EarlierHandlerCall* begin_earlier_handler_call(const void* frame, const stack_t& alternate, int signo,
                                               siginfo_t* delivery, bool signal_held);

/// Ends the call that begin_earlier_handler_call returned.
void end_earlier_handler_call(EarlierHandlerCall* call);

/// The innermost call for signo that the calling thread is inside, null when none.
EarlierHandlerCall* running_earlier_handler_call(int signo);

}  // namespace klcrash::signals
