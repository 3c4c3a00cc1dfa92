#pragma once

#include "crashreporter/signals/async_list.h"
#include "crashreporter/signals/signal_handler.h"

#include <signal.h>

// The two process-wide lists behind KLCrashSignalHandler, shared by registration (normal
// context) and dispatch (inside the signal handler).
namespace klcrash::signals {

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

/// After an earlier handler for signo returned: when it changed the signal's action, the new
/// action takes its place before ours, and ours goes back in. Async-signal-safe.
void adopt_changed_action(int signo);

/// Before an earlier one-shot handler (SA_RESETHAND) for signo runs: the default action takes its
/// place, as the kernel puts it back when it delivers a signal to such a handler.
/// Async-signal-safe.
void adopt_default_action(int signo);

/// Forgets the actions earlier handlers put in place of theirs while they ran.
void forget_adopted_actions();

}  // namespace klcrash::signals

struct KLCrashSignalContinuation {
    const klcrash::signals::CallbackChain::Node* node;
    klcrash::signals::Dispatch* dispatch;
};
