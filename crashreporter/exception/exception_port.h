#pragma once

#include "crashreporter/platform/file_identity.h"
#include "crashreporter/thread/thread_state.h"

#include <sys/types.h>
#include <atomic>
#include <cstdint>

// Exception ports as this system emulates them: a port is the write end of an exception server's
// request pipe, owned by one process. A faulting thread sends a request through it and sleeps on
// a futex until the server replies. A request raises an exception, which the server may deal
// with; or, to the reporter's own server only, says that an exception nothing dealt with ends the
// process, so that the server reports the crash before the thread takes the default action.
// Everything here is async-signal-safe.

constexpr int KLCRASH_KERN_SUCCESS = 0;
constexpr int KLCRASH_KERN_FAILURE = 5;
constexpr uint32_t klcrash_exception_max_codes = 2;

struct klcrash_exception_port {
    int fd;     // -1: none
    pid_t pid;  // the process whose server reads it
    // Whether raised exceptions go to it. A server that only reports fatal ones (the reporter's,
    // with no earlier port to offer them to) says no, so that a fault costs no trip to its thread.
    bool takes_raised = true;
    // The request pipe: a program that closed the descriptor may have a file of its own at the
    // number, into which no request may go.
    klcrash_file_identity pipe{};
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
constexpr uint32_t klcrash_exception_fatal_message_id = 2406;
constexpr uint32_t klcrash_exception_termination_id = 0xDEADBEEF;

/// What a request tells a server.
enum class klcrash_exception_kind : uint32_t {
    raised,  // an exception the server may deal with (KLCRASH_KERN_SUCCESS) or not
    fatal,   // an exception that nothing dealt with: the faulting thread takes the default action next
};

/// The port fault signals of this process are sent to.
klcrash_exception_port klcrash_exception_task_port();

/// Makes port the task's exception port and returns the one it replaces.
klcrash_exception_port klcrash_exception_swap_task_port(klcrash_exception_port port);

/// Whether port is this process's but its descriptor no longer names its pipe: the program
/// closed it, and its server is gone.
bool klcrash_exception_port_closed(const klcrash_exception_port& port);

/// Sends a request of the kind through port and waits for the reply. KLCRASH_KERN_FAILURE at once
/// when the port is none, takes no exceptions of the kind, belongs to another process (a forked
/// child inherits its parent's port, never its server), is closed, or cannot be written.
int klcrash_exception_send(klcrash_exception_port port, klcrash_exception_kind kind, pid_t thread,
                           uint64_t exception_type, const int64_t* codes, uint32_t code_count,
                           const klcrash_async_thread_state* thread_state);

/// Raises the exception through the task's port, counted as in flight until the reply, so that a
/// server going away can wait until no sender still holds its descriptor.
int klcrash_exception_send_to_task(pid_t thread, uint64_t exception_type, const int64_t* codes,
                                   uint32_t code_count, const klcrash_async_thread_state* thread_state);

/// Waits until no klcrash_exception_send_to_task is in flight. Normal context.
void klcrash_exception_wait_for_task_senders();

/// Answers a request. Async-signal-safe.
void klcrash_exception_reply(const klcrash_exception_request* request, int32_t code);
