#include "crashreporter/platform/thread_signal_mask.h"

#include "crashreporter/platform/proc_file.h"

#include <cstdint>

namespace {

// Each line's value is a signal set as hexadecimal digits, bit n - 1 for signal n.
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
    while (*value == ' ' || *value == '\t')
        ++value;
    uint64_t set = 0;
    for (int digit; (digit = hex_digit(*value)) >= 0; ++value)
        set = (set << 4) | static_cast<uint64_t>(digit);
    return (set >> (signo - 1) & 1) != 0;
}

}  // namespace

bool klcrash_thread_blocks_pending_signal(pid_t tid, int signo) {
    if (signo < 1 || signo > 64)
        return false;
    char status[4096];
    if (klcrash_proc_file_read("/proc/self/task/", tid, "/status", status, sizeof status) <= 0)
        return false;
    return set_holds(status, kPendingKey, signo) && set_holds(status, kBlockedKey, signo);
}
