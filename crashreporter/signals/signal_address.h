#pragma once

#include <signal.h>
#include <cstdint>

/// Whether the kernel raised the signal for a fault (si_code > 0), rather than a process or
/// thread sending it. Async-signal-safe.
inline bool klcrash_signal_raised_by_kernel(const siginfo_t* info) {
    return info->si_code > 0;
}

/// The address a signal is about. Only a signal the kernel raised for a fault has one
/// (si_code > 0); in one that a process or thread sent (kill, tkill, sigqueue, so every abort)
/// the same bytes hold the sender's process and user ids. Async-signal-safe.
inline uint64_t klcrash_signal_address(const siginfo_t* info) {
    return klcrash_signal_raised_by_kernel(info) ? reinterpret_cast<uint64_t>(info->si_addr) : 0;
}
