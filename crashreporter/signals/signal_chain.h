#pragma once

#include "crashreporter/signals/async_list.h"
#include "crashreporter/signals/signal_handler.h"

#include <signal.h>

// The two process-wide lists behind KLCrashSignalHandler, shared by registration (normal
// context) and dispatch (inside the signal handler).
namespace klcrash::signals {

/// Signal numbers end here on Linux.
constexpr int kLastSignal = 64;

/// A callback and its context; a null callback is the pass-through, the chain's last entry,
/// which runs the action installed before ours.
struct ChainEntry {
    KLCrashSignalCallback callback;
    void* context;
};

struct PreviousAction {
    int signo;
    struct sigaction action;
};

using CallbackChain = AsyncList<ChainEntry>;
using PreviousActions = AsyncList<PreviousAction>;

extern CallbackChain callback_chain;
extern PreviousActions previous_actions;

/// One delivery's run through the chain.
struct Dispatch {
    bool previous_action_ran = false;
    int work_slot = -1;  // the crash-time work mark of the thread running it, -1 for none
    // A fault inside an earlier handler that the kernel would have ended the process for (of the
    // signal it blocks for the handler, or one that used up the stack): it ends the process once
    // the chain's callbacks have seen it.
    bool earlier_handler_faulted = false;
};

/// The action of ours installed for every watched signal.
struct sigaction installed_action();

/// Whether action is ours.
bool is_ours(const struct sigaction& action);

/// The handler installed for every watched signal.
void handle_signal(int signo, siginfo_t* info, void* uap);

/// The action before ours for signo: what an earlier handler put in place of its own last, else
/// what registration replaced; null when there is none. Call while reading previous_actions.
/// Async-signal-safe.
const struct sigaction* previous_action(int signo);

/// Whether the action runs a handler of its own, rather than the default action or ignoring.
bool runs_code(const struct sigaction& action);

/// Makes action the one in place before ours for signo, as an earlier handler changed its own
/// while it ran. False when it cannot be recorded (too many such changes were made).
/// Call while reading previous_actions. Async-signal-safe.
bool adopt_action(int signo, const struct sigaction& action);

/// After an earlier handler for signo returned, for a change our sigaction() could not take as
/// it was made (the call was not recorded, earlier_handler_call.h, or the handler made the system
/// call itself): when the signal's action is no longer the one it was before the call, the new
/// action takes the handler's place before ours, and ours goes back in. Call while reading
/// previous_actions. Async-signal-safe.
void adopt_changed_action(int signo, const struct sigaction& before_the_call);

/// Before an earlier one-shot handler (SA_RESETHAND) for signo runs: the default action takes its
/// place, as the kernel puts it back when it delivers a signal to such a handler.
/// Async-signal-safe.
void adopt_default_action(int signo);

/// Forgets the actions earlier handlers put in place of theirs while they ran.
void forget_adopted_actions();

/// Runs earlier, the action before ours for signo, as the kernel would have run it: with its
/// mask, the fault it was given, and what it changes of its own action taken as a change of its
/// place in the chain. False when it passed the fault on to the default action by sending its
/// signal again, which the kernel would have held back until it returned: then the fault is a
/// crash. Call while reading previous_actions. Async-signal-safe.
bool run_earlier_handler(int signo, const struct sigaction& earlier, siginfo_t* info, void* uap);

}  // namespace klcrash::signals

struct KLCrashSignalContinuation {
    const klcrash::signals::CallbackChain::Node* node;
    klcrash::signals::Dispatch* dispatch;
};
