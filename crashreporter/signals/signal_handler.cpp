/*
 * Installs the process's action for each watched signal and owns the two lists the signal handler
 * walks. A registration enables alternate stacks, makes sure the pass-through entry exists, swaps
 * in our action and records the one it replaced; a callback is put at the front of the chain only
 * after that succeeds. One mutex covers these steps and the reset, so each check and the insertion
 * that follows it act as one.
 */
#include "crashreporter/signals/signal_handler.h"

#include "crashreporter/platform/alt_stack.h"
#include "crashreporter/signals/real_sigaction.h"
#include "crashreporter/signals/signal_chain.h"

#include <cerrno>
#include <mutex>

namespace klcrash::signals {

// Constant initialisation makes both lists usable before any static constructor runs, so
// registering from one is possible.
constinit CallbackChain callback_chain;
constinit PreviousActions previous_actions;

}  // namespace klcrash::signals

namespace {

using namespace klcrash::signals;

// Serialises registration and reset as a whole; the lists have their own writer locks.
std::mutex registration_lock;

// Compares the pair, so one callback with two contexts counts as two entries.
bool chain_holds(KLCrashSignalCallback callback, void* context) {
    const CallbackChain::Reading reading(callback_chain);
    for (const CallbackChain::Node* node = callback_chain.first(); node != nullptr;
         node = CallbackChain::next(node)) {
        if (node->value.callback == callback && node->value.context == context)
            return true;
    }
    return false;
}

bool has_previous_action(int signo) {
    const PreviousActions::Reading reading(previous_actions);
    for (const PreviousActions::Node* node = previous_actions.first(); node != nullptr;
         node = PreviousActions::next(node)) {
        if (node->value.signo == signo)
            return true;
    }
    return false;
}

bool fail(KLCrashError* error, const char* message) {
    // Reads errno here, so nothing that may change it can come between the failed call and this
    // one.
    if (error != nullptr)
        *error =
            KLCrashError{KLCrashReporterErrorDomain, KLCrashReporterErrorOperatingSystem, message, errno};
    return false;
}

// The caller holds registration_lock.
bool register_locked(int signo, KLCrashError* error) {
    if (!klcrash_alt_stacks_enable())
        return fail(error, "Could not initialize alternative signal stack");
    // Goes in before any callback does; callbacks are only prepended, which keeps this entry last.
    if (!chain_holds(nullptr, nullptr))
        callback_chain.append({nullptr, nullptr});
    // A recorded signal is left alone, even if another handler was since installed on top of ours.
    if (has_previous_action(signo))
        return true;
    const struct sigaction action = installed_action();
    struct sigaction previous {};
    if (klcrash_real_sigaction(signo, &action, &previous) != 0)
        return fail(error, "Failed to register signal handler");
    // Ours is still installed after a reset, which forgot the action before it; taking ours for
    // that action would run the chain from its own end, over and over.
    if (is_ours(previous)) {
        previous = {};
        previous.sa_handler = SIG_DFL;
    }
    previous_actions.append({signo, previous});
    return true;
}

}  // namespace

KLCrashSignalHandler& KLCrashSignalHandler::sharedHandler() {
    static KLCrashSignalHandler handler;
    return handler;
}

bool KLCrashSignalHandler::registerHandlerWithSignal(int signo, KLCrashError* error) {
    const std::lock_guard<std::mutex> guard(registration_lock);
    return register_locked(signo, error);
}

bool KLCrashSignalHandler::registerHandlerForSignal(int signo, KLCrashSignalCallback callback, void* context,
                                                    KLCrashError* error) {
    const std::lock_guard<std::mutex> guard(registration_lock);
    // Null marks the pass-through in the chain, so it cannot be accepted as a callback. errno is
    // set by hand because fail() copies it.
    if (callback == nullptr) {
        errno = EINVAL;
        return fail(error, "A signal callback must be given");
    }
    if (!register_locked(signo, error))
        return false;
    // The chain is shared by all signals: one pair registered for SIGSEGV and SIGBUS leaves two
    // previous actions but one chain entry, which is called for both.
    if (!chain_holds(callback, context))
        callback_chain.prepend({callback, context});
    return true;
}

void KLCrashSignalHandler::resetHandlers() {
    const std::lock_guard<std::mutex> guard(registration_lock);
    // With all three emptied, a signal that still reaches our handler finds no callback and no
    // previous action, and falls to its default action.
    callback_chain.removeIf([](const ChainEntry&) { return true; });
    previous_actions.removeIf([](const PreviousAction&) { return true; });
    forget_adopted_actions();
}
