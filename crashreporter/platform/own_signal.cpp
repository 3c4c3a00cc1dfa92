#include "crashreporter/platform/own_signal.h"

#include <sys/syscall.h>
#include <unistd.h>

namespace {

// A code no one else sends with: the kernel's and the C library's negative codes end at -60.
constexpr int kOwnCode = -0x4b4c;

}  // namespace

bool klcrash_own_signal_install(klcrash_own_signal* own, int signo, void (*handler)(int, siginfo_t*, void*),
                                int flags, const sigset_t& mask) {
    struct sigaction action {};
    action.sa_sigaction = handler;
    action.sa_flags = SA_SIGINFO | flags;
    action.sa_mask = mask;
    // Kept before ours goes in, so that a delivery of the program's finds it.
    struct sigaction previous {};
    if (sigaction(signo, nullptr, &previous) != 0)
        return false;
    if ((previous.sa_flags & SA_SIGINFO) == 0 || previous.sa_sigaction != handler)
        own->previous = previous;
    // Written only the first time: a live report installs it again while a crash on another
    // thread may be reading it.
    if (own->signo != signo)
        own->signo = signo;
    return sigaction(signo, &action, nullptr) == 0;
}

siginfo_t klcrash_own_signal_info(const klcrash_own_signal& own, sigval value) {
    siginfo_t info{};
    info.si_signo = own.signo;
    info.si_code = kOwnCode;
    info.si_pid = getpid();
    info.si_uid = getuid();
    info.si_value = value;
    return info;
}

bool klcrash_own_signal_send(const siginfo_t& info, pid_t tid) {
    return syscall(SYS_rt_tgsigqueueinfo, info.si_pid, tid, info.si_signo, &info) == 0;
}

bool klcrash_own_signal_take(const klcrash_own_signal& own, siginfo_t* info, void* uap) {
    if (info->si_code == kOwnCode && info->si_pid == getpid())
        return true;
    const struct sigaction& previous = own.previous;
    if (previous.sa_handler == SIG_DFL || previous.sa_handler == SIG_IGN)
        return false;
    if ((previous.sa_flags & SA_SIGINFO) != 0)
        previous.sa_sigaction(own.signo, info, uap);
    else
        previous.sa_handler(own.signo);
    return false;
}
