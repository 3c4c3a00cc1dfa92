#include "crashreporter/signals/earlier_handler_call.h"

#include <cstdint>

namespace klcrash::signals {
namespace {

// An earlier handler may take another signal whose earlier handler runs inside it, and so on;
// deeper calls go unrecorded.
constexpr int kMostCalls = 4;

struct RecordedCall {
    EarlierHandlerCall call;
    uintptr_t frame;
};

struct ThreadCalls {
    int count;
    RecordedCall calls[kMostCalls];
};

// Initial-exec: read inside signal handlers, where a first access must not allocate.
[[gnu::tls_model("initial-exec")]] thread_local ThreadCalls thread_calls;

bool lies_on(uintptr_t address, const stack_t& stack) {
    const auto low = reinterpret_cast<uintptr_t>(stack.ss_sp);
    return (stack.ss_flags & SS_DISABLE) == 0 && address >= low && address <= low + stack.ss_size;
}

// Whether the calling thread runs on its alternate stack below frame, there.
__attribute__((noinline)) bool runs_beneath(uintptr_t frame) {
    stack_t stack{};
    if (sigaltstack(nullptr, &stack) != 0 || (stack.ss_flags & SS_ONSTACK) == 0)
        return false;
    return frame > reinterpret_cast<uintptr_t>(__builtin_frame_address(0)) && lies_on(frame, stack);
}

// Forgets the calls the thread has left, innermost first.
void forget_calls_left() {
    ThreadCalls& calls = thread_calls;
    while (calls.count > 0 && !runs_beneath(calls.calls[calls.count - 1].frame))
        --calls.count;
}

}  // namespace

EarlierHandlerCall* begin_earlier_handler_call(const void* frame, const stack_t& alternate, int signo,
                                               siginfo_t* delivery, bool signal_held) {
    const auto at = reinterpret_cast<uintptr_t>(frame);
    forget_calls_left();
    ThreadCalls& calls = thread_calls;
    if (calls.count == kMostCalls || !lies_on(at, alternate))
        return nullptr;
    RecordedCall& recorded = calls.calls[calls.count];
    recorded.call.signo = signo;
    recorded.call.delivery = delivery;
    recorded.call.signal_held = signal_held;
    recorded.call.owes_delivery = false;
    recorded.frame = at;
    ++calls.count;
    return &recorded.call;
}

void end_earlier_handler_call(EarlierHandlerCall* call) {
    ThreadCalls& calls = thread_calls;
    while (calls.count > 0 && &calls.calls[calls.count - 1].call != call)
        --calls.count;
    if (calls.count > 0)
        --calls.count;
}

EarlierHandlerCall* running_earlier_handler_call(int signo) {
    ThreadCalls& calls = thread_calls;
    if (calls.count == 0)
        return nullptr;
    forget_calls_left();
    for (int i = calls.count - 1; i >= 0; --i) {
        if (calls.calls[i].call.signo == signo)
            return &calls.calls[i].call;
    }
    return nullptr;
}

}  // namespace klcrash::signals
