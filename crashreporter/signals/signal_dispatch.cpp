// Inside the signal handler: async-signal-safe only. No locks, no allocation, no stdio; the
// lists are walked as readers, and crash ownership and the crash-time work marks are atomic words.

#include "crashreporter/platform/alt_stack.h"
#include "crashreporter/signals/earlier_handler_call.h"
#include "crashreporter/signals/real_sigaction.h"
#include "crashreporter/signals/signal_address.h"
#include "crashreporter/signals/signal_chain.h"

#include <linux/futex.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cerrno>

namespace klcrash::signals {
namespace {

// The kernel id of the thread that owns crash handling, 0 when none does. Also a futex word.
std::atomic<int> crash_owner{0};
std::atomic<int> waiting_threads{0};

// Threads doing crash-time work, by kernel id, 0 for a free slot. Several threads may run the
// chain at once; one that finds no free slot runs it unmarked.
constexpr int kWorkSlots = 64;
std::atomic<int> crash_time_workers[kWorkSlots];

int current_thread_id() {
    return static_cast<int>(syscall(SYS_gettid));
}

void futex(std::atomic<int>& word, int operation, int value) {
    syscall(SYS_futex, reinterpret_cast<int*>(&word), operation, value, nullptr, nullptr, 0);
}

int mark_crash_time_work(int tid) {
    for (int slot = 0; slot < kWorkSlots; ++slot) {
        int free = 0;
        if (crash_time_workers[slot].compare_exchange_strong(free, tid))
            return slot;
    }
    return -1;
}

void unmark_crash_time_work(int slot) {
    if (slot >= 0)
        crash_time_workers[slot].store(0);
}

bool does_crash_time_work(int tid) {
    for (const std::atomic<int>& worker : crash_time_workers) {
        if (worker.load() == tid)
            return true;
    }
    return false;
}

// Ends the process with the signal's default action (or, for a signal whose default is to be
// ignored, returns).
void fall_to_default_action(int signo) {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    klcrash_real_sigaction(signo, &action, nullptr);
    sigset_t only{};
    sigemptyset(&only);
    sigaddset(&only, signo);
    pthread_sigmask(SIG_UNBLOCK, &only, nullptr);
    raise(signo);
}

void wait_while_another_thread_owns_crash_handling(int self) {
    for (int owner; (owner = crash_owner.load()) != 0 && owner != self;) {
        waiting_threads.fetch_add(1);
        futex(crash_owner, FUTEX_WAIT_PRIVATE, owner);
        waiting_threads.fetch_sub(1);
    }
}

bool run_previous_action(int signo, siginfo_t* info, void* uap, Dispatch* dispatch) {
    dispatch->previous_action_ran = true;
    if (dispatch->earlier_handler_faulted)
        return false;
    const PreviousActions::Reading reading(previous_actions);
    const struct sigaction* action = previous_action(signo);
    if (action == nullptr || action->sa_handler == SIG_DFL)
        return false;
    // An ignored fault the kernel raised would only fault again when the thread goes on, over
    // and over; without us the kernel ends the process with the default action instead.
    if (!runs_code(*action))
        return !klcrash_signal_raised_by_kernel(info);
    const struct sigaction earlier = *action;
    // A fault that comes again after a one-shot handler returned must end the process, not run
    // that handler again.
    if ((earlier.sa_flags & SA_RESETHAND) != 0)
        adopt_default_action(signo);
    // Code that is not ours: it may return, wait for other threads, or fault in its turn.
    unmark_crash_time_work(dispatch->work_slot);
    const bool handled = run_earlier_handler(signo, earlier, info, uap);
    dispatch->work_slot = mark_crash_time_work(current_thread_id());
    return handled;
}

bool dispatch_from(const CallbackChain::Node* node, int signo, siginfo_t* info, void* uap,
                   Dispatch* dispatch) {
    if (node == nullptr)
        return false;
    const CallbackChain::Node* following = CallbackChain::next(node);
    if (node->value.callback == nullptr)
        return dispatch_from(following, signo, info, uap, dispatch) ||
               run_previous_action(signo, info, uap, dispatch);
    const KLCrashSignalContinuation continuation{node, dispatch};
    return node->value.callback(signo, info, uap, node->value.context,
                                following != nullptr ? &continuation : nullptr);
}

}  // namespace

void handle_signal(int signo, siginfo_t* info, void* uap) {
    const int saved_errno = errno;
    const int self = current_thread_id();
    if (crash_owner.load() == self || does_crash_time_work(self)) {
        // Crash-time code faulted, or the owner of crash handling did: nothing of ours can be
        // trusted now.
        fall_to_default_action(signo);
        errno = saved_errno;
        return;
    }
    Dispatch dispatch;
    // An earlier handler used up the alternate stack; what ran on it is overwritten now.
    if (klcrash_alt_stack_used_up(info, uap)) {
        dispatch.earlier_handler_faulted = true;
    } else if (EarlierHandlerCall* call = running_earlier_handler_call(signo);
               call != nullptr && call->signal_held) {
        // Inside an earlier handler whose signal the kernel would have blocked (we leave it
        // open): a fault of its own would have ended the process, and the signal sent would have
        // waited until it returned.
        if (!klcrash_signal_raised_by_kernel(info)) {
            if (!call->owes_delivery)
                call->owed = *info;
            call->owes_delivery = true;
            errno = saved_errno;
            return;
        }
        dispatch.earlier_handler_faulted = true;
    }
    wait_while_another_thread_owns_crash_handling(self);
    dispatch.work_slot = mark_crash_time_work(self);
    bool handled = false;
    {
        const CallbackChain::Reading reading(callback_chain);
        handled = dispatch_from(callback_chain.first(), signo, info, uap, &dispatch);
    }
    // A callback may end the chain without running the rest; the earlier actions still run.
    if (!handled && !dispatch.previous_action_ran)
        handled = run_previous_action(signo, info, uap, &dispatch);
    unmark_crash_time_work(dispatch.work_slot);
    // Crash ownership, when a callback took it, is kept while the default action ends the
    // process, so that waiting threads end with it.
    if (!handled)
        fall_to_default_action(signo);
    errno = saved_errno;
}

}  // namespace klcrash::signals

bool KLCrashSignalHandler::callNext(const KLCrashSignalContinuation* next, int signo, siginfo_t* info,
                                    void* uap) {
    using namespace klcrash::signals;
    if (next == nullptr)
        return false;
    const CallbackChain::Reading reading(callback_chain);
    return dispatch_from(CallbackChain::next(next->node), signo, info, uap, next->dispatch);
}

siginfo_t* KLCrashSignalHandler::reportedDelivery(siginfo_t* info) {
    using namespace klcrash::signals;
    if (klcrash_signal_raised_by_kernel(info) || info->si_pid != getpid())
        return info;
    const EarlierHandlerCall* call = running_earlier_handler_call(info->si_signo);
    return call != nullptr ? call->delivery : info;
}

bool KLCrashSignalHandler::previousActionIsDefault(int signo) {
    using namespace klcrash::signals;
    const PreviousActions::Reading reading(previous_actions);
    const struct sigaction* action = previous_action(signo);
    return action == nullptr || action->sa_handler == SIG_DFL;
}

void KLCrashSignalHandler::takeCrashOwnership() {
    using namespace klcrash::signals;
    const int self = current_thread_id();
    for (;;) {
        int owner = 0;
        if (crash_owner.compare_exchange_strong(owner, self) || owner == self)
            return;
        wait_while_another_thread_owns_crash_handling(self);
    }
}

void KLCrashSignalHandler::releaseCrashOwnership() {
    using namespace klcrash::signals;
    crash_owner.store(0);
    futex(crash_owner, FUTEX_WAKE_PRIVATE, INT32_MAX);
}

int KLCrashSignalHandler::threadsWaitingForCrashHandling() {
    return klcrash::signals::waiting_threads.load();
}

void KLCrashSignalHandler::beginCrashTimeWork() {
    klcrash::signals::mark_crash_time_work(klcrash::signals::current_thread_id());
}

void KLCrashSignalHandler::endCrashTimeWork() {
    using namespace klcrash::signals;
    const int self = current_thread_id();
    for (std::atomic<int>& worker : crash_time_workers) {
        int mine = self;
        if (worker.compare_exchange_strong(mine, 0))
            return;
    }
}
