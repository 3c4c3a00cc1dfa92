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
// Any number of threads may run the chain at once: an earlier handler that deals with faults
// (a runtime that repairs them) may need the others. A callback that finds a signal fatal takes
// crash ownership before it reports the crash (takeCrashOwnership); from then on a thread that
// takes a signal waits until the process ends. A fault inside the chain's own callbacks, or of a
// thread doing crash-time work for another (beginCrashTimeWork), falls to the signal's default
// action: crash-time code that faulted cannot be trusted to run again. Earlier handlers are not
// crash-time code: they run as the kernel would run them (earlier_handler_run.cpp), with the
// signals blocked that the kernel would block for them (their mask), and a one-shot one
// (SA_RESETHAND) leaves the default action in its place. Their own signal stays open even when
// the kernel would have blocked it (they did not ask for SA_NODEFER), so that a fault of it
// inside one reaches the chain, which reports it as the crash it is, instead of ending the
// process unseen; that signal sent meanwhile waits until the handler returns, as the kernel would
// hold it back. After the callbacks, the previous actions run even when a callback ended the
// chain without reaching the pass-through; when nothing handled the signal it is raised again
// with its default action. A previous action that ignores the signal handles it, unless the
// kernel raised it for a fault: the thread would fault again at once, and the kernel ends a
// process whose fault is ignored.
//
// An earlier handler that changes its signal's action while it runs (to pass the signal on, as
// handlers commonly do by putting back the action before theirs and letting the fault come
// again, or raising it again) changes its own place in the chain: its new action becomes the
// previous action, and ours stays installed (real_sigaction.h). A handler installed on top of
// ours, also by another thread while an earlier one runs, stays where it is.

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

    /// Empties the chain and forgets the previous actions; installed actions stay, so that a
    /// later registration finds ours installed and takes the default action for the one before.
    static void resetHandlers();

    /// Runs the rest of the chain; false for a null continuation.
    static bool callNext(const KLCrashSignalContinuation* next, int signo, siginfo_t* info, void* uap);

    /// The delivery a report of info names: when info is a signal this process sent while an
    /// earlier handler runs for it on this thread (the handler sent it again to pass on the
    /// fault it was given), the delivery that handler was given; else info. Async-signal-safe.
    static siginfo_t* reportedDelivery(siginfo_t* info);

    /// Whether the action installed before ours for signo is the default action, or there is
    /// none: then nothing after us lets the process go on, unless a callback handles the signal.
    /// Code of another's that may return (and may need the other threads), or an ignored signal,
    /// may. Async-signal-safe.
    static bool previousActionIsDefault(int signo);

    /// From a callback that found the signal fatal: the calling thread owns crash handling until
    /// the process ends or it calls releaseCrashOwnership; threads that take a signal meanwhile
    /// wait. Waits while another thread owns it. Async-signal-safe.
    static void takeCrashOwnership();
    static void releaseCrashOwnership();

    /// Threads that are waiting for another thread's crash handling to finish.
    static int threadsWaitingForCrashHandling();

    /// Between these two calls the calling thread does crash-time work (the chain's callbacks do
    /// it implicitly; an exception server answering a faulting thread calls them): a fault of its
    /// own then ends the process with the default action instead of running the chain again or
    /// waiting for a crash owner who may be waiting for it. Async-signal-safe.
    static void beginCrashTimeWork();
    static void endCrashTimeWork();

private:
    KLCrashSignalHandler() = default;
};
