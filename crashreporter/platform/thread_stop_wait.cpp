#include "crashreporter/platform/thread_stop_wait.h"

#include "crashreporter/platform/futex.h"
#include "crashreporter/platform/thread_signal_outlook.h"

namespace {

using klcrash::platform::deadline_after_ms;
using klcrash::platform::deadline_passed;
using klcrash::platform::earlier_deadline;

// A thread's share is this fraction of the budget: most threads answer within it.
constexpr long kSharesPerBudget = 10;
// How long a thread that handles the signal once it gets the processor is waited for.
constexpr long kPatienceMs = 2000;

// Until when a thread that has not answered yet is worth waiting for; null: give it up now.
const timespec* answer_expected_until(pid_t tid, int signo, const klcrash_stop_deadlines& deadlines) {
    switch (klcrash_thread_signal_outlook(tid, signo)) {
        case klcrash_signal_outlook::handled_when_run:
            return &deadlines.patience_end;
        case klcrash_signal_outlook::handled_when_unblocked:
        case klcrash_signal_outlook::unknown:
            return &deadlines.budget_end;
        case klcrash_signal_outlook::never_handled:
            break;
    }
    return nullptr;
}

}  // namespace

klcrash_stop_deadlines klcrash_stop_deadlines_from_now(long budget_ms) {
    const long share_ms = budget_ms / kSharesPerBudget;
    return {share_ms, deadline_after_ms(share_ms), deadline_after_ms(budget_ms),
            deadline_after_ms(kPatienceMs)};
}

void klcrash_await_thread_stop(klcrash_listed_thread* slot, int signo,
                               const klcrash_stop_deadlines& deadlines) {
    while (slot->stopped.load(std::memory_order_acquire) == klcrash_thread_stop_waiting) {
        const timespec* until = answer_expected_until(slot->tid, signo, deadlines);
        if (until == nullptr || deadline_passed(*until))
            break;
        const timespec next_look = deadline_after_ms(deadlines.share_ms);
        klcrash::platform::futex_wait_until(slot->stopped, klcrash_thread_stop_waiting,
                                            earlier_deadline(*until, next_look));
    }
    uint32_t seen = klcrash_thread_stop_waiting;
    if (slot->stopped.compare_exchange_strong(seen, klcrash_thread_stop_given_up, std::memory_order_acquire))
        return;
    while (seen == klcrash_thread_stop_saving) {
        klcrash::platform::futex_wait(slot->stopped, klcrash_thread_stop_saving);
        seen = slot->stopped.load(std::memory_order_acquire);
    }
}
