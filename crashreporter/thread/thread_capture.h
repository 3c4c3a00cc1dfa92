#pragma once

#include "crashreporter/thread/thread_state.h"

#include <ucontext.h>

// Filling a thread state on this host (x86-64 or ARM64 Linux). Async-signal-safe.

using klcrash_async_thread_state_callback = klcrash_error_t (*)(klcrash_async_thread_state* state,
                                                                void* context);

/// The host CPU's type in the Mach numbering the thread state uses.
int32_t klcrash_async_thread_state_host_cpu_type();

/// The registers a signal handler's machine context holds, all valid; the PC is exact (the
/// instruction the signal interrupted).
void klcrash_async_thread_state_from_mcontext(klcrash_async_thread_state* state, const ucontext_t* context);

extern "C" {
/// Captures the caller's registers (the PC is the return address into the caller, the SP the
/// caller's stack pointer at the call) and returns callback(state, context). Written in
/// assembly, so that no compiler-generated prologue changes what it records.
klcrash_error_t klcrash_async_thread_state_current(klcrash_async_thread_state_callback callback,
                                                   void* context);
}
