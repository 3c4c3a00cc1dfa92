#pragma once

#include "crashreporter/thread/thread_state.h"

#include <sys/types.h>
#include <atomic>
#include <cstdint>

// Stopping the process's other threads while a report is written, and reading their registers.
// Threads are listed from /proc/self/task with raw getdents64 into fixed storage. Each is sent a
// real-time signal (tgkill); its handler saves the interrupted registers from its ucontext_t and
// sleeps on a futex until the writer resumes it. Every thread is signalled before any is waited
// for, and each is waited for as long as it is worth it (thread_stop_wait.h); one that does not
// answer in time (it blocks the signal, or ended) stays listed without registers.
//
// Everything but klcrash_thread_suspension_prepare is async-signal-safe and allocation-free.
// One suspension is active at a time: the storage is process-wide, and a suspension waits for
// the one before it to end (a crash while a live report is written lists every thread).

constexpr uint32_t klcrash_thread_list_capacity = 1024;

enum klcrash_thread_stop : uint32_t {
    klcrash_thread_stop_waiting = 0,  // signal sent, no answer yet
    klcrash_thread_stop_saving = 1,   // the handler is saving the registers
    klcrash_thread_stop_saved = 2,    // registers saved; the thread sleeps until resumed
    klcrash_thread_stop_given_up = 3  // no answer in time: the slot stays without registers
};

struct klcrash_listed_thread {
    pid_t tid;
    // Futex word, a klcrash_thread_stop value. The handler and the suspender each claim a slot
    // still `waiting` with one exchange, so a handler that comes after the suspender gave up
    // never writes registers the report is reading.
    std::atomic<uint32_t> stopped;
    bool has_state;  // read only once `stopped` was seen `saved`
    klcrash_async_thread_state state;
};

struct klcrash_thread_list {
    uint32_t count;
    bool enumerated;  // false when /proc/self/task could not be read
    klcrash_listed_thread threads[klcrash_thread_list_capacity];
};

/// Installs the suspension signal's handler and opens /proc/self/task ahead of time, so that
/// threads can be listed when the descriptor table is full. Normal context; call before crash
/// handlers run.
/// False with errno set when the handler cannot be installed.
bool klcrash_thread_suspension_prepare();

/// Lists the threads and suspends every one but except_tid (and the calling thread), waiting
/// first for another thread's suspension to end; timeout_ms is the budget of thread_stop_wait.h.
/// Returns the list, or null when the calling thread's own suspension is active (nothing is
/// listed then). Ends with klcrash_threads_resume.
klcrash_thread_list* klcrash_threads_suspend(pid_t except_tid, long timeout_ms);

/// Lets every suspended thread run on and frees the storage for the next suspension.
void klcrash_threads_resume(klcrash_thread_list* list);
