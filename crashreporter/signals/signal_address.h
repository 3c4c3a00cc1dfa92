#pragma once

#include <signal.h>
#include <cstdint>

/// The address a signal is about. Only a signal the kernel raised for a fault has one
/// (si_code > 0); in one that a process or thread sent (kill, tkill, sigqueue, so every abort)
/// the same bytes hold the sender's process and user ids. Async-signal-safe.
inline uint64_t klcrash_signal_address(const siginfo_t* info) {
    return info->si_code > 0 ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
}
