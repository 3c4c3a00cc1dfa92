// The action installed before ours, as registration found it or as an earlier handler changed
// it while it ran. Read inside the signal handler: async-signal-safe.

#include "crashreporter/signals/signal_chain.h"

#include <atomic>

namespace klcrash::signals {
namespace {

// Actions earlier handlers put in place of theirs while they ran, by signal: records of a fixed
// pool, each written once before it is published, so that a reader never sees one half-written.
// Once the pool is used up, an earlier handler's change stays installed.
constexpr int kLastSignal = 64;
constexpr int kAdoptedRecords = 32;
struct sigaction adopted_records[kAdoptedRecords];
std::atomic<int> adopted_records_used{0};
std::atomic<const struct sigaction*> adopted_actions[kLastSignal + 1];

// Zeroed: the default action, with no flags and an empty mask.
const struct sigaction default_action {};

bool is_ours(const struct sigaction& action) {
    return (action.sa_flags & SA_SIGINFO) != 0 && action.sa_sigaction == handle_signal;
}

}  // namespace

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

void adopt_changed_action(int signo) {
    struct sigaction now {};
    if (signo < 1 || signo > kLastSignal || sigaction(signo, nullptr, &now) != 0 || is_ours(now))
        return;
    int record = adopted_records_used.load();
    while (record < kAdoptedRecords && !adopted_records_used.compare_exchange_weak(record, record + 1)) {
    }
    if (record >= kAdoptedRecords)
        return;
    adopted_records[record] = now;
    adopted_actions[signo].store(&adopted_records[record], std::memory_order_release);
    const struct sigaction ours = installed_action();
    sigaction(signo, &ours, nullptr);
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
