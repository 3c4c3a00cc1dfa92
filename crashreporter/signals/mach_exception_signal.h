#pragma once

#include <signal.h>
#include <stdint.h>

// Translation of a Mach-style exception (the form our exception server emulation delivers) into
// the signal information a report records. Pure and async-signal-safe.

/// Exception types, numbered as the report format's Mach exception data expects.
enum klcrash_mach_exception_type : uint64_t {
    KLCRASH_EXC_BAD_ACCESS = 1,
    KLCRASH_EXC_BAD_INSTRUCTION = 2,
    KLCRASH_EXC_ARITHMETIC = 3,
    KLCRASH_EXC_EMULATION = 4,
    KLCRASH_EXC_SOFTWARE = 5,
    KLCRASH_EXC_BREAKPOINT = 6,
    KLCRASH_EXC_CRASH = 10,
};

/// Codes carried by the exceptions above.
constexpr int64_t KLCRASH_KERN_INVALID_ADDRESS = 1;
constexpr int64_t KLCRASH_KERN_PROTECTION_FAILURE = 2;
constexpr int64_t KLCRASH_EXC_UNIX_BAD_SYSCALL = 0x10000;
constexpr int64_t KLCRASH_EXC_UNIX_BAD_PIPE = 0x10001;
constexpr int64_t KLCRASH_EXC_UNIX_ABORT = 0x10002;
constexpr int64_t KLCRASH_EXC_SOFT_SIGNAL = 0x10003;

/// Fills si_signo, si_code and si_addr (Linux numbers) from the exception; false when it cannot
/// be mapped (fewer than two codes, or a type without a signal). A bad instruction or arithmetic
/// exception's first code is its signal's si_code. cpu_type is not consulted.
bool klcrash_async_mach_exception_get_siginfo(uint64_t exception_type, const int64_t* codes,
                                              uint32_t code_count, int32_t cpu_type, siginfo_t* siginfo);
