#include "crashreporter/signals/real_sigaction.h"

#include "crashreporter/signals/earlier_handler_call.h"
#include "crashreporter/signals/signal_chain.h"

#include <dlfcn.h>
#include <atomic>

namespace {

using namespace klcrash::signals;

using Sigaction = int (*)(int, const struct sigaction*, struct sigaction*);
using Signal = sighandler_t (*)(int, sighandler_t);

// Found in normal context: at load time, or by the first call, made before then by a library's
// constructor; never inside a signal handler, where dlsym may wait for the loader's lock.
template <typename Function>
Function next_definition(std::atomic<Function>& found, const char* name) {
    Function next = found.load(std::memory_order_acquire);
    if (next == nullptr) {
        next = reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
        found.store(next, std::memory_order_release);
    }
    return next;
}

std::atomic<Sigaction> next_sigaction{nullptr};
std::atomic<Signal> next_signal{nullptr};
[[maybe_unused]] const bool definitions_found = next_definition(next_sigaction, "sigaction") != nullptr &&
                                                next_definition(next_signal, "signal") != nullptr;

std::atomic<unsigned> installs[kLastSignal + 1];

void count_install(int signo) {
    if (signo > 0 && signo <= kLastSignal)
        installs[signo].fetch_add(1);
}

// What sigaction with these arguments does from an earlier handler running for signo: reads and
// changes its place in the chain. False, with nothing done, when the calling thread runs no
// earlier handler for signo, or the change cannot be recorded.
bool take_as_earlier_handlers_own(int signo, const struct sigaction* action, struct sigaction* previous) {
    if (running_earlier_handler_call(signo) == nullptr)
        return false;
    const PreviousActions::Reading reading(previous_actions);
    struct sigaction before {};  // the default action, when nothing was installed before ours
    if (const struct sigaction* place = previous_action(signo))
        before = *place;
    if (action != nullptr && !adopt_action(signo, *action))
        return false;
    if (previous != nullptr)
        *previous = before;
    return true;
}

}  // namespace

int klcrash_real_sigaction(int signo, const struct sigaction* action, struct sigaction* previous) {
    return next_definition(next_sigaction, "sigaction")(signo, action, previous);
}

unsigned klcrash_actions_installed(int signo) {
    return signo > 0 && signo <= kLastSignal ? installs[signo].load() : 0;
}

extern "C" {

__attribute__((visibility("default"))) int sigaction(int signo, const struct sigaction* action,
                                                     struct sigaction* previous) noexcept {
    if (take_as_earlier_handlers_own(signo, action, previous))
        return 0;
    if (action != nullptr)
        count_install(signo);
    return klcrash_real_sigaction(signo, action, previous);
}

// As the C library's signal() installs a handler: its own signal blocked while it runs, and
// interrupted system calls restarted.
__attribute__((visibility("default"))) sighandler_t signal(int signo, sighandler_t handler) noexcept {
    if (handler != SIG_ERR && running_earlier_handler_call(signo) != nullptr) {
        struct sigaction action {};
        action.sa_handler = handler;
        sigemptyset(&action.sa_mask);
        sigaddset(&action.sa_mask, signo);
        action.sa_flags = SA_RESTART;
        struct sigaction previous {};
        if (take_as_earlier_handlers_own(signo, &action, &previous))
            return previous.sa_handler;
    }
    count_install(signo);
    return next_definition(next_signal, "signal")(signo, handler);
}

}  // extern "C"
