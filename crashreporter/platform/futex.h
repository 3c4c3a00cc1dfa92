#pragma once

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <atomic>
#include <cstdint>
#include <ctime>

// Futex waits and wakes on a 32-bit atomic word, process-private. Async-signal-safe.
namespace klcrash::platform {

inline void futex_wake_all(std::atomic<uint32_t>& word) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr,
            0);
}

/// Sleeps while word holds expected (spurious wake-ups return early too).
inline void futex_wait(std::atomic<uint32_t>& word, uint32_t expected) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

/// Waits until word no longer holds expected or the CLOCK_MONOTONIC deadline passes; true when
/// the word changed.
inline bool futex_wait_until(std::atomic<uint32_t>& word, uint32_t expected, const timespec& deadline) {
    while (word.load(std::memory_order_acquire) == expected) {
        timespec now{};
        clock_gettime(CLOCK_MONOTONIC, &now);
        const long left = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
        if (left <= 0)
            return false;
        const timespec wait{left / 1000000000L, left % 1000000000L};
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, &wait, nullptr,
                0);
    }
    return true;
}

/// The CLOCK_MONOTONIC time milliseconds from now.
inline timespec deadline_after_ms(long milliseconds) {
    timespec deadline{};
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += milliseconds * 1000000L;
    deadline.tv_sec += deadline.tv_nsec / 1000000000L;
    deadline.tv_nsec %= 1000000000L;
    return deadline;
}

inline bool deadline_passed(const timespec& deadline) {
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec > deadline.tv_sec || (now.tv_sec == deadline.tv_sec && now.tv_nsec >= deadline.tv_nsec);
}

inline const timespec& earlier_deadline(const timespec& a, const timespec& b) {
    return a.tv_sec < b.tv_sec || (a.tv_sec == b.tv_sec && a.tv_nsec < b.tv_nsec) ? a : b;
}

}  // namespace klcrash::platform
