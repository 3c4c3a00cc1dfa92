#pragma once

#include "crashreporter/thread/thread_state.h"

#include <sys/types.h>
#include <atomic>
#include <cstdint>

// Exception ports as this system emulates them: a port is the write end of an exception server's
// request pipe, owned by one process. A faulting thread sends a request through it and sleeps on
// a futex until the server replies. Everything here is async-signal-safe.

constexpr int KLCRASH_KERN_SUCCESS = 0;
constexpr int KLCRASH_KERN_FAILURE = 5;
constexpr uint32_t klcrash_exception_max_codes = 2;

struct klcrash_exception_port {
    int fd;     // -1: none
    pid_t pid;  // the process whose server reads it
};

/// One message on a request pipe; smaller than PIPE_BUF, so each is written and read whole. The
/// pointers point into the sender's memory, which the server shares.
struct klcrash_exception_request {
    uint32_t message_id;
    pid_t task;
    pid_t thread;
    uint32_t code_count;
    uint64_t exception_type;
    int64_t codes[klcrash_exception_max_codes];
    const klcrash_async_thread_state* thread_state;  // the thread's registers at the fault
    std::atomic<uint32_t>* replied;                  // futex word: 1 once reply_code is set
    int32_t* reply_code;
};

constexpr uint32_t klcrash_exception_message_id = 2405;
constexpr uint32_t klcrash_exception_termination_id = 0xDEADBEEF;

/// The port fault signals of this process are sent to.
klcrash_exception_port klcrash_exception_task_port();

/// Makes port the task's exception port and returns the one it replaces.
klcrash_exception_port klcrash_exception_swap_task_port(klcrash_exception_port port);

/// Sends an exception through port and waits for the reply. KLCRASH_KERN_FAILURE at once when the
/// port is none, belongs to another process (a forked child inherits its parent's port, never
/// its server), or cannot be written.
int klcrash_exception_send(klcrash_exception_port port, pid_t thread, uint64_t exception_type,
                           const int64_t* codes, uint32_t code_count,
                           const klcrash_async_thread_state* thread_state);

/// klcrash_exception_send to the task's port, counted as in flight until the reply, so that a
/// server going away can wait until no sender still holds its descriptor.
int klcrash_exception_send_to_task(pid_t thread, uint64_t exception_type, const int64_t* codes,
                                   uint32_t code_count, const klcrash_async_thread_state* thread_state);

/// Waits until no klcrash_exception_send_to_task is in flight. Normal context.
void klcrash_exception_wait_for_task_senders();

/// Answers a request. Async-signal-safe.
void klcrash_exception_reply(const klcrash_exception_request* request, int32_t code);
