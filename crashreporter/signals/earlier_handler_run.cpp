// Running an earlier handler from the chain, as the kernel would have run it without us. Inside
// the signal handler: async-signal-safe only.

#include "crashreporter/signals/earlier_handler_call.h"
#include "crashreporter/signals/real_sigaction.h"
#include "crashreporter/signals/signal_chain.h"

#include <pthread.h>
#include <sys/syscall.h>
#include <ucontext.h>
#include <unistd.h>

namespace klcrash::signals {
namespace {

// Whether the kernel would block signo while it ran the handler: unless it asked for SA_NODEFER,
// or its own mask names it.
bool kernel_holds_signal(int signo, const struct sigaction& earlier) {
    return (earlier.sa_flags & SA_NODEFER) == 0 || sigismember(&earlier.sa_mask, signo) == 1;
}

// Blocks the handler's mask, as the kernel would, and opens or closes signo as asked (ours
// always blocks it). A handler that jumps out of a fault relies on that to take the next one.
// Returns the mask to put back after it.
sigset_t set_mask_for_earlier_handler(int signo, const struct sigaction& earlier, bool signal_open) {
    sigset_t before{};
    pthread_sigmask(SIG_BLOCK, &earlier.sa_mask, &before);
    sigset_t own{};
    sigemptyset(&own);
    sigaddset(&own, signo);
    pthread_sigmask(signal_open ? SIG_UNBLOCK : SIG_BLOCK, &own, nullptr);
    return before;
}

// The thread's alternate stack, as the signal's context holds it; none when a handler installed
// after ours passed no context on to ours.
stack_t alternate_stack_of(const void* uap) {
    if (uap != nullptr)
        return static_cast<const ucontext_t*>(uap)->uc_stack;
    stack_t none{};
    none.ss_flags = SS_DISABLE;
    return none;
}

void invoke(int signo, const struct sigaction& earlier, siginfo_t* info, void* uap) {
    if ((earlier.sa_flags & SA_SIGINFO) != 0)
        earlier.sa_sigaction(signo, info, uap);
    else
        earlier.sa_handler(signo);
}

// Sends the delivery again to the calling thread, where it waits until the signal is open again.
void deliver_again(const siginfo_t& delivery) {
    siginfo_t again = delivery;
    syscall(SYS_rt_tgsigqueueinfo, getpid(), syscall(SYS_gettid), again.si_signo, &again);
}

}  // namespace

bool run_earlier_handler(int signo, const struct sigaction& earlier, siginfo_t* info, void* uap) {
    const bool held = kernel_holds_signal(signo, earlier);
    struct sigaction action_before {};
    klcrash_real_sigaction(signo, nullptr, &action_before);
    const unsigned installs_before = klcrash_actions_installed(signo);
    EarlierHandlerCall* call =
        begin_earlier_handler_call(__builtin_frame_address(0), alternate_stack_of(uap), signo, info, held);
    // Recorded, its signal stays open, so that a fault of it inside the handler reaches the chain
    // rather than ending the process unseen; what the kernel would have held back is held back
    // in handle_signal. Unrecorded, the call leaves the signal as the kernel would.
    const sigset_t mask = set_mask_for_earlier_handler(signo, earlier, call != nullptr || !held);
    invoke(signo, earlier, info, uap);
    pthread_sigmask(SIG_SETMASK, &mask, nullptr);
    // What our sigaction() could not take as the handler's own change shows in the process's
    // action: any change, for an unrecorded call; for a recorded one, a change made with no
    // installation passed on meanwhile (which would be another thread's, on top of ours).
    if (call == nullptr || klcrash_actions_installed(signo) == installs_before)
        adopt_changed_action(signo, action_before);
    if (call == nullptr)
        return true;
    const bool owes = call->owes_delivery;
    const siginfo_t owed = call->owed;
    end_earlier_handler_call(call);
    if (!owes)
        return true;
    // The kernel would deliver it now, to the action in the handler's place. Raised again to pass
    // the fault on to the default action, it makes the fault a crash.
    const struct sigaction* place = previous_action(signo);
    if (place == nullptr || place->sa_handler == SIG_DFL)
        return false;
    deliver_again(owed);
    return true;
}

}  // namespace klcrash::signals
