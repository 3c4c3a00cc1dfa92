#pragma once

#include "crashreporter/signals/async_list.h"
#include "crashreporter/signals/signal_handler.h"

#include <signal.h>

// The two process-wide lists behind KLCrashSignalHandler, shared by registration (normal
// context) and dispatch (inside the signal handler).
namespace klcrash::signals {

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

/// The handler installed for every watched signal.
void handle_signal(int signo, siginfo_t* info, void* uap);

/// The chain's last entry: runs what follows it, then the action installed before ours.
bool pass_through(int signo, siginfo_t* info, void* uap, void* context,
                  const KLCrashSignalContinuation* next);

}  // namespace klcrash::signals

struct KLCrashSignalContinuation {
    const klcrash::signals::CallbackChain::Node* node;
};
