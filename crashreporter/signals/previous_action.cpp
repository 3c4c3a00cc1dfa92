// The action installed before ours, as registration found it or as an earlier handler changed
// it while it ran. Read inside the signal handler: async-signal-safe.

#include "crashreporter/signals/real_sigaction.h"
#include "crashreporter/signals/signal_chain.h"

#include <atomic>

namespace klcrash::signals {
namespace {

// Actions earlier handlers put in place of theirs while they ran, by signal: records of a fixed
// pool, each written once before it is published, so that a reader never sees one half-written.
// An action already recorded is not recorded again, so that a handler that installs itself
// again every time it runs takes one record. Once the pool is used up, an earlier handler's
// change stays installed.
constexpr int kAdoptedRecords = 32;
struct sigaction adopted_records[kAdoptedRecords];
std::atomic<bool> adopted_record_written[kAdoptedRecords];
std::atomic<int> adopted_records_used{0};
std::atomic<const struct sigaction*> adopted_actions[kLastSignal + 1];

// Zeroed: the default action, with no flags and an empty mask.
const struct sigaction default_action {};

bool same_action(const struct sigaction& a, const struct sigaction& b) {
    if (a.sa_handler != b.sa_handler || a.sa_flags != b.sa_flags)
        return false;
    for (int signo = 1; signo <= kLastSignal; ++signo) {
        if (sigismember(&a.sa_mask, signo) != sigismember(&b.sa_mask, signo))
            return false;
    }
    return true;
}

// The record that holds action already, or a new one; null once the pool is used up.
const struct sigaction* record_of(const struct sigaction& action) {
    for (int record = 0; record < kAdoptedRecords; ++record) {
        if (adopted_record_written[record].load(std::memory_order_acquire) &&
            same_action(adopted_records[record], action))
            return &adopted_records[record];
    }
    int record = adopted_records_used.load();
    while (record < kAdoptedRecords && !adopted_records_used.compare_exchange_weak(record, record + 1)) {
    }
    if (record >= kAdoptedRecords)
        return nullptr;
    adopted_records[record] = action;
    adopted_record_written[record].store(true, std::memory_order_release);
    return &adopted_records[record];
}

}  // namespace

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handle_signal;
}

struct sigaction installed_action() {
    struct sigaction action {};
    action.sa_sigaction = handle_signal;
    action.sa_flags = SA_SIGINFO | SA_ONSTACK;
    sigemptyset(&action.sa_mask);
    return action;
}

const struct sigaction* previous_action(int signo) {
    if (signo > 0 && signo <= kLastSignal) {
        if (const struct sigaction* adopted = adopted_actions[signo].load(std::memory_order_acquire))
            return adopted;
    }
    for (const PreviousActions::Node* node = previous_actions.first(); node != nullptr;
         node = PreviousActions::next(node)) {
        if (node->value.signo == signo)
            return &node->value.action;
    }
    return nullptr;
}

// SA_SIGINFO says nothing about it: an action is read back with the flags it was installed
// with, and the default action or ignoring can be installed with that flag too.
bool runs_code(const struct sigaction& action) {
    return action.sa_handler != SIG_DFL && action.sa_handler != SIG_IGN;
}

bool adopt_action(int signo, const struct sigaction& action) {
    if (signo < 1 || signo > kLastSignal)
        return false;
    const struct sigaction* previous = previous_action(signo);
    if (previous != nullptr && same_action(*previous, action))
        return true;
    const struct sigaction* record = record_of(action);
    if (record == nullptr)
        return false;
    adopted_actions[signo].store(record, std::memory_order_release);
    return true;
}

void adopt_changed_action(int signo, const struct sigaction& before_the_call) {
    struct sigaction now {};
    if (klcrash_real_sigaction(signo, nullptr, &now) != 0 || is_ours(now) ||
        same_action(now, before_the_call) || !adopt_action(signo, now))
        return;
    const struct sigaction ours = installed_action();
    klcrash_real_sigaction(signo, &ours, nullptr);
}

void adopt_default_action(int signo) {
    if (signo > 0 && signo <= kLastSignal)
        adopted_actions[signo].store(&default_action, std::memory_order_release);
}

void forget_adopted_actions() {
    for (std::atomic<const struct sigaction*>& adopted : adopted_actions)
        adopted.store(nullptr);
}

}  // namespace klcrash::signals
