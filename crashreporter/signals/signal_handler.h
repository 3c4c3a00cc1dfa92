#pragma once

#include "crashreporter/report/crash_report_error.h"

#include <signal.h>
#include <cstddef>

// The process-wide handler for the fatal signals the reporter watches. Each delivered signal
// runs a chain of registered callbacks, newest first, that ends in a pass-through to the
// actions that were installed before ours. Registration runs in normal context; the handler
// runs on the thread's alternate stack (every thread has one, platform/alt_stack.h) and neither
// locks nor allocates.
//
// Crash handling has one owner at a time: the first thread that takes a signal runs the chain;
// another thread that faults meanwhile waits until the owner is done (which normally ends the
// process); a second fault of the owner itself, inside the chain, or of a thread that works for
// the owner while it waits (beginWorkForCrashOwner), falls to the signal's default action. After the
// callbacks, the previous actions run even when a callback ended the chain without reaching the pass-through;
// when nothing handled the signal it is raised again with its default action.

struct KLCrashSignalContinuation;

/// A chain entry. Returns true when it handled the signal. next is null for the last entry;
/// KLCrashSignalHandler::callNext runs the rest of the chain. Called inside the signal handler.
using KLCrashSignalCallback = bool (*)(int signo, siginfo_t* info, void* uap, void* context,
                                       const KLCrashSignalContinuation* next);

class KLCrashSignalHandler {
public:
    static KLCrashSignalHandler& sharedHandler();

    /// Installs the handler for signo (once per signal; the action it replaces is kept) and
    /// makes sure every thread has an alternate signal stack. False with an operating-system
    /// error when either fails.
    bool registerHandlerWithSignal(int signo, KLCrashError* error);

    /// registerHandlerWithSignal, then puts (callback, context) at the front of the chain. A
    /// pair already in the chain stays where it is, so that registering one callback for
    /// several signals runs it once per signal.
    bool registerHandlerForSignal(int signo, KLCrashSignalCallback callback, void* context,
                                  KLCrashError* error);

    /// Empties the chain and forgets the previous actions; installed actions stay.
    static void resetHandlers();

    /// Runs the rest of the chain; false for a null continuation.
    static bool callNext(const KLCrashSignalContinuation* next, int signo, siginfo_t* info, void* uap);

    /// Threads that are waiting for another thread's crash handling to finish.
    static int threadsWaitingForCrashHandling();

    /// Between these two calls the calling thread works for whichever thread owns crash handling
    /// (it writes the report the owner waits for): a fault of its own then ends the process with
    /// the default action instead of waiting for the owner, who waits for it. A few threads can
    /// be marked at once; further ones are not. Async-signal-safe.
    static void beginWorkForCrashOwner();
    static void endWorkForCrashOwner();

private:
    KLCrashSignalHandler() = default;
};
