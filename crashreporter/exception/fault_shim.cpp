/*
 * Turns a fault signal into an exception and lets the reply decide whether the signal goes
 * further. The callback translates the siginfo, takes the registers from the signal context and
 * blocks in the send until it has a result. Anything but success passes the same siginfo and
 * context on to the next handler.
 */
#include "crashreporter/exception/fault_shim.h"

#include "crashreporter/exception/exception_port.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/signals/mach_exception_signal.h"
#include "crashreporter/signals/signal_address.h"
#include "crashreporter/signals/signal_handler.h"
#include "crashreporter/thread/thread_capture.h"

namespace {

// A signal added here also needs a case in exception_type_for; without one its faults go straight
// to the next handler.
constexpr int kFaultSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP};

// The exception type and first code a fault signal stands for.
bool exception_type_for(const siginfo_t* info, uint64_t* type, int64_t* code) {
    switch (info->si_signo) {
        case SIGSEGV:
            *type = KLCRASH_EXC_BAD_ACCESS;
            *code = KLCRASH_KERN_INVALID_ADDRESS;
            return true;
        case SIGBUS:
            *type = KLCRASH_EXC_BAD_ACCESS;
            *code = KLCRASH_KERN_PROTECTION_FAILURE;
            return true;
        case SIGILL:
            *type = KLCRASH_EXC_BAD_INSTRUCTION;
            *code = info->si_code;
            return true;
        // The si_code is passed through: an integer division by zero arrives as FPE_INTDIV, which
        // is 1, so the first code is 1.
        case SIGFPE:
            *type = KLCRASH_EXC_ARITHMETIC;
            *code = info->si_code;
            return true;
        case SIGTRAP:
            *type = KLCRASH_EXC_BREAKPOINT;
            *code = info->si_code;
            return true;
        default:
            return false;
    }
}

bool on_fault_signal(int, siginfo_t* info, void* uap, void*, const KLCrashSignalContinuation* next) {
    uint64_t type = 0;
    int64_t codes[klcrash_exception_max_codes] = {};
    if (klcrash_fault_as_exception(info, &type, codes)) {
        // The request carries a pointer to this stack variable, so the send must not return before
        // the server has replied.
        klcrash_async_thread_state state;
        klcrash_async_thread_state_from_mcontext(&state, static_cast<const ucontext_t*>(uap));
        if (klcrash_exception_send_to_task(klcrash_async_current_thread(), type, codes,
                                           klcrash_exception_max_codes, &state) == KLCRASH_KERN_SUCCESS)
            return true;
    }
    return KLCrashSignalHandler::callNext(next, info->si_signo, info, uap);
}

}  // namespace

bool klcrash_fault_as_exception(const siginfo_t* info, uint64_t* type,
                                int64_t (&codes)[klcrash_exception_max_codes]) {
    // Filled before the signal is looked at, so codes[1] is set even when the result is false;
    // type and codes[0] are then left as they were.
    codes[1] = static_cast<int64_t>(klcrash_signal_address(info));
    return exception_type_for(info, type, &codes[0]);
}

bool klcrash_fault_shim_install(KLCrashError* error) {
    for (int signo : kFaultSignals) {
        if (!KLCrashSignalHandler::sharedHandler().registerHandlerForSignal(signo, on_fault_signal, nullptr,
                                                                            error))
            return false;
    }
    return true;
}
