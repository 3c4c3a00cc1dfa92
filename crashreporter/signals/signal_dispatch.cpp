// Inside the signal handler: async-signal-safe only. No locks, no allocation, no stdio; the
// lists are walked as readers and ownership is one atomic word.

#include "crashreporter/signals/signal_chain.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace klcrash::signals {
namespace {

// The kernel id of the thread that is handling a crash, 0 when none is. Also a futex word.
std::atomic<int> crash_owner{0};
std::atomic<int> waiting_threads{0};
// Whether the current dispatch reached the previous actions; only the owner touches it.
std::atomic<bool> previous_action_ran{false};
// Threads that work for the owner while it waits for them (an exception server writing its
// report), 0 for a free slot. Such a thread must never wait for the owner in turn.
constexpr int kHelperSlots = 4;
std::atomic<int> owner_helpers[kHelperSlots];

bool works_for_owner(int tid) {
    for (const std::atomic<int>& helper : owner_helpers) {
        if (helper.load() == tid)
            return true;
    }
    return false;
}

int current_thread_id() {
    return static_cast<int>(syscall(SYS_gettid));
}

void futex(std::atomic<int>& word, int operation, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(&word), operation, value, nullptr, nullptr, 0);
}

// Ends the process with the signal's default action (or, for a signal whose default is to be
// ignored, returns).
void fall_to_default_action(int signo) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    sigaction(signo, &action, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signo);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signo);
}

// True once this thread owns crash handling; false for a fault of the owner itself, or of a
// thread the owner waits for.
bool take_ownership() {
    const int self = current_thread_id();
    for (;;) {
        int owner = 0;
        if (crash_owner.compare_exchange_strong(owner, self))
            return true;
        if (owner == self || works_for_owner(self))
            return false;
        waiting_threads.fetch_add(1);
        futex(crash_owner, FUTEX_WAIT_PRIVATE, owner);
        waiting_threads.fetch_sub(1);
    }
}

void release_ownership() {
    crash_owner.store(0);
    futex(crash_owner, FUTEX_WAKE_PRIVATE, INT32_MAX);
}

bool dispatch_from(const CallbackChain::Node* node, int signo, siginfo_t* info, void* uap) {
    if (node == nullptr)
        return false;
    const KLCrashSignalContinuation continuation{node};
    const bool has_next = CallbackChain::next(node) != nullptr;
    return node->value.callback(signo, info, uap, node->value.context, has_next ? &continuation : nullptr);
}

bool run_previous_action(int signo, siginfo_t* info, void* uap) {
    previous_action_ran.store(true);
    const PreviousActions::Reading reading(previous_actions);
    for (const PreviousActions::Node* node = previous_actions.first(); node != nullptr;
         node = PreviousActions::next(node)) {
        if (node->value.signo != signo)
            continue;
        const struct sigaction& action = node->value.action;
        if ((action.sa_flags & SA_SIGINFO) != 0) {
            action.sa_sigaction(signo, info, uap);
            return true;
        }
        if (action.sa_handler == SIG_IGN)
            return true;
        if (action.sa_handler == SIG_DFL)
            return false;
        action.sa_handler(signo);
        return true;
    }
    return false;
}

}  // namespace

void handle_signal(int signo, siginfo_t* info, void* uap) {
    const int saved_errno = errno;
    if (!take_ownership()) {
        // The owner, or a thread it waits for, faulted while handling a crash: nothing of ours can
        // be trusted now.
        fall_to_default_action(signo);
        errno = saved_errno;
        return;
    }
    previous_action_ran.store(false);
    bool handled = false;
    {
        const CallbackChain::Reading reading(callback_chain);
        handled = dispatch_from(callback_chain.first(), signo, info, uap);
    }
    // A callback may end the chain without running the rest; the earlier actions still run.
    if (!handled && !previous_action_ran.load())
        handled = run_previous_action(signo, info, uap);
    // Ownership is kept while the default action ends the process, so that waiting threads end
    // with it; it is released only when the process lives on.
    if (!handled)
        fall_to_default_action(signo);
    release_ownership();
    errno = saved_errno;
}

bool pass_through(int signo, siginfo_t* info, void* uap, void*, const KLCrashSignalContinuation* next) {
    if (KLCrashSignalHandler::callNext(next, signo, info, uap))
        return true;
    return run_previous_action(signo, info, uap);
}

}  // namespace klcrash::signals

bool KLCrashSignalHandler::callNext(const KLCrashSignalContinuation* next, int signo, siginfo_t* info,
                                    void* uap) {
    using namespace klcrash::signals;
    if (next == nullptr)
        return false;
    const CallbackChain::Reading reading(callback_chain);
    return dispatch_from(CallbackChain::next(next->node), signo, info, uap);
}

int KLCrashSignalHandler::threadsWaitingForCrashHandling() {
    return klcrash::signals::waiting_threads.load();
}

void KLCrashSignalHandler::beginWorkForCrashOwner() {
    const int self = klcrash::signals::current_thread_id();
    for (std::atomic<int>& helper : klcrash::signals::owner_helpers) {
        int free = 0;
        if (helper.compare_exchange_strong(free, self))
            return;
    }
}

void KLCrashSignalHandler::endWorkForCrashOwner() {
    const int self = klcrash::signals::current_thread_id();
    for (std::atomic<int>& helper : klcrash::signals::owner_helpers) {
        int mine = self;
        if (helper.compare_exchange_strong(mine, 0))
            return;
    }
}
