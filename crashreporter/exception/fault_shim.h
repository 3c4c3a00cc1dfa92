#pragma once

#include "crashreporter/exception/exception_port.h"
#include "crashreporter/report/crash_report_error.h"

#include <signal.h>

// The signal side of the exception server emulation: a callback on the signal handler chain for
// the fault signals (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP) that turns the fault into an
// exception, sends it to the task's exception port and waits for the reply. A successful reply
// means the fault was dealt with and the thread goes on; a failure, or no server of this process,
// leaves the signal to the rest of the chain and its default action.

/// Registers the shim for the fault signals. Normal context.
bool klcrash_fault_shim_install(KLCrashError* error);

/// The exception a fault signal stands for: its type, and as codes the kind of fault and the
/// address. False for a signal that is no fault (an abort). Async-signal-safe.
bool klcrash_fault_as_exception(const siginfo_t* info, uint64_t* type,
                                int64_t (&codes)[klcrash_exception_max_codes]);
