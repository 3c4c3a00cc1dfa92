#include "crashreporter/platform/thread_signal_outlook.h"

#include "crashreporter/platform/proc_file.h"

#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <cstdint>

namespace {

// The state is one letter; each signal line's value is a set as hexadecimal digits, bit n - 1
// for signal n.
constexpr char kStateKey[] = "\nState:";
constexpr char kPendingKey[] = "\nSigPnd:";
constexpr char kBlockedKey[] = "\nSigBlk:";

const char* find(const char* text, const char* key) {
    for (; *text != '\0'; ++text) {
        size_t i = 0;
        while (key[i] != '\0' && text[i] == key[i])
            ++i;
        if (key[i] == '\0')
            return text + i;
    }
    return nullptr;
}

const char* skip_blanks(const char* value) {
    while (*value == ' ' || *value == '\t')
        ++value;
    return value;
}

int hex_digit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Whether the set on the line named key holds signo; false when there is no such line.
bool set_holds(const char* status, const char* key, int signo) {
    const char* value = find(status, key);
    if (value == nullptr)
        return false;
    uint64_t set = 0;
    for (value = skip_blanks(value); hex_digit(*value) >= 0; ++value)
        set = (set << 4) | static_cast<uint64_t>(hex_digit(*value));
    return (set >> (signo - 1) & 1) != 0;
}

// The state letter: R running, S and D sleeping, T and t stopped, Z and X ended; 0 when missing.
char state_of(const char* status) {
    const char* value = find(status, kStateKey);
    return value == nullptr ? '\0' : *skip_blanks(value);
}

}  // namespace

klcrash_signal_outlook klcrash_thread_signal_outlook(pid_t tid, int signo) {
    char status[4096];
    if (signo < 1 || signo > 64)
        return klcrash_signal_outlook::unknown;
    if (klcrash_proc_file_read("/proc/self/task/", tid, "/status", status, sizeof status) <= 0) {
        const bool ended = syscall(SYS_tgkill, getpid(), tid, 0) != 0 && errno == ESRCH;
        return ended ? klcrash_signal_outlook::never_handled : klcrash_signal_outlook::unknown;
    }
    const char state = state_of(status);
    if (state == 'T' || state == 't' || state == 'Z' || state == 'X')
        return klcrash_signal_outlook::never_handled;
    const bool running = state == 'R';
    if (!set_holds(status, kPendingKey, signo)) {
        // Taken already: a thread in the handler runs (or waits in the kernel for a page of its
        // stack); one that sleeps had it taken by something else.
        return running || state == 'D' ? klcrash_signal_outlook::handled_when_run
                                       : klcrash_signal_outlook::never_handled;
    }
    // A thread in uninterruptible sleep takes no signal until it leaves it, which vfork's parent
    // does only once its child executes another program or ends.
    if (!set_holds(status, kBlockedKey, signo))
        return state == 'D' ? klcrash_signal_outlook::never_handled
                            : klcrash_signal_outlook::handled_when_run;
    return running ? klcrash_signal_outlook::handled_when_unblocked : klcrash_signal_outlook::never_handled;
}
