#pragma once

#include "crashreporter/thread/thread_state.h"

#include <sys/types.h>
#include <atomic>
#include <cstdint>

// Stopping the process's other threads while a report is written, and reading their registers.
// Threads are listed from /proc/self/task with raw getdents64 into fixed storage. Each is sent a
// real-time signal (tgkill); its handler saves the interrupted registers from its ucontext_t and
// sleeps on a futex until the writer resumes it. A thread that does not answer in time (it blocks
// the signal, or ended) stays listed without registers.
//
// Everything but klcrash_thread_suspension_prepare is async-signal-safe and allocation-free.
// One suspension is active at a time: the storage is process-wide.

constexpr uint32_t klcrash_thread_list_capacity = 1024;

struct klcrash_listed_thread {
    pid_t tid;
    std::atomic<uint32_t> stopped;  // futex word: 1 once the handler saved the registers
    bool has_state;
    klcrash_async_thread_state state;
};

struct klcrash_thread_list {
    uint32_t count;
    bool enumerated;  // false when /proc/self/task could not be read
    klcrash_listed_thread threads[klcrash_thread_list_capacity];
};

/// Installs the suspension signal's handler. Normal context; call before crash handlers run.
/// False with errno set when the handler cannot be installed.
bool klcrash_thread_suspension_prepare();

/// Lists the threads and suspends every one but except_tid (and the calling thread), waiting at
/// most about timeout_ms in all for them to stop. Returns the list, or null when another
/// suspension is active (nothing is listed then). Ends with klcrash_threads_resume.
klcrash_thread_list* klcrash_threads_suspend(pid_t except_tid, long timeout_ms);

/// Lets every suspended thread run on and frees the storage for the next suspension.
void klcrash_threads_resume(klcrash_thread_list* list);
