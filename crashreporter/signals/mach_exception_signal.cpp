#include "crashreporter/signals/mach_exception_signal.h"

namespace {

bool signal_for(uint64_t type, int64_t code, int* signo, int* si_code) {
    *si_code = 0;
    switch (type) {
        case KLCRASH_EXC_BAD_ACCESS:
            if (code == KLCRASH_KERN_INVALID_ADDRESS) {
                *signo = SIGSEGV;
                *si_code = SEGV_MAPERR;
            } else {
                *signo = SIGBUS;
                *si_code = BUS_ADRERR;
            }
            return true;
        // These exceptions carry the fault's own signal code (our fault shim puts it there), and
        // Linux has no code for "none": 0 is SI_USER, which would say the signal was sent.
        case KLCRASH_EXC_BAD_INSTRUCTION:
            *signo = SIGILL;
            *si_code = static_cast<int>(code);
            return true;
        case KLCRASH_EXC_ARITHMETIC:
            *signo = SIGFPE;
            *si_code = static_cast<int>(code);
            return true;
#ifdef SIGEMT
        case KLCRASH_EXC_EMULATION:
            *signo = SIGEMT;
            return true;
#endif
        case KLCRASH_EXC_SOFTWARE:
            switch (code) {
                case KLCRASH_EXC_UNIX_BAD_SYSCALL:
                    *signo = SIGSYS;
                    break;
                case KLCRASH_EXC_UNIX_BAD_PIPE:
                    *signo = SIGPIPE;
                    break;
                case KLCRASH_EXC_SOFT_SIGNAL:
                    *signo = SIGKILL;
                    break;
                default:
                    *signo = SIGABRT;
                    break;
            }
            return true;
        case KLCRASH_EXC_BREAKPOINT:
            *signo = SIGTRAP;
            *si_code = TRAP_BRKPT;
            return true;
        default:
            // Linux has no emulator-trap signal, and EXC_CRASH and the rest carry no fault to report.
            return false;
    }
}

}  // namespace

bool klcrash_async_mach_exception_get_siginfo(uint64_t exception_type, const int64_t* codes,
                                              uint32_t code_count, int32_t /*cpu_type*/, siginfo_t* siginfo) {
    if (code_count < 2)
        return false;
    int signo = 0;
    int si_code = 0;
    if (!signal_for(exception_type, codes[0], &signo, &si_code))
        return false;
    siginfo->si_signo = signo;
    siginfo->si_code = si_code;
    siginfo->si_addr = reinterpret_cast<void*>(static_cast<uintptr_t>(codes[1]));
    return true;
}
