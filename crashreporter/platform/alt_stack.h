#pragma once

#include <signal.h>
#include <cstddef>

// Alternate signal stacks for every thread, so that a stack overflow on any thread still runs
// the crash handler. A thread's alternate stack can only be set by the thread itself, so:
// - the enabling thread sets its own;
// - every thread alive at that moment is asked through a real-time signal whose handler sets
//   the stack the enabling thread mapped for it;
// - threads created later set theirs first thing, through our pthread_create and clone, which
//   stand in front of the C library's as dlopen does (thread_start_linux.cpp);
// - the main thread keeps its stack until the process ends, so that exit-time code that crashes
//   (thread-local destructors run before the exit handlers) still has it.
// Our stacks leave room for the handlers installed before ours, which the chain runs there and
// which would have run on the thread's own stack without us. A thread that already has an
// alternate stack large enough for the chain keeps it. Each stack has a guard page below it, so
// a handler that overflows it faults instead of writing past it.

/// Bytes of each alternate stack of ours: 1 MiB, and at least four times the kernel's minimum.
size_t klcrash_alt_stack_size();

/// One mapping: a guard page, then an alternate stack of klcrash_alt_stack_size() bytes.
struct klcrash_alt_stack_mapping {
    void* base = nullptr;
    size_t length = 0;

    /// False when the memory cannot be had. Normal context.
    bool map();
    void unmap();
    /// The lowest byte of the stack, just above the guard page.
    void* stack() const;
    /// Makes it the calling thread's alternate stack; system calls only, so a thread that has no
    /// C library state of its own may call it.
    bool install() const;
};

/// Sets the calling thread's alternate stack unless it has a large enough one already; it is
/// released when the thread ends. Normal context.
bool klcrash_alt_stack_prepare_current_thread();

/// Prepares every thread as above; later calls do nothing. Normal context. False when the
/// calling thread's stack cannot be set; threads that do not answer in time (they block the
/// signal) go without.
bool klcrash_alt_stacks_enable();

/// Whether a fault the kernel raised lies on the guard page below the alternate stack that the
/// fault's context (uap, a ucontext_t) names: the code on it used it up. The kernel then puts the
/// fault's signal frame at the top of the stack, over the frames of the code that ran there.
/// Async-signal-safe.
bool klcrash_alt_stack_used_up(const siginfo_t* fault, const void* uap);
