/*
 * Passes exceptions to a receiver through a pipe and blocks the sending thread until the receiver
 * answers. A request holds pointers to the sender's own locals, so sender and receiver must share
 * an address space, and klcrash_exception_reply writes through those pointers to end the wait. One
 * port is kept for the whole task in separate atomics. To retire it, swap in another port first
 * and then wait for the task senders to drain.
 */
#include "crashreporter/exception/exception_port.h"

#include "crashreporter/memory/async_file.h"
#include "crashreporter/platform/futex.h"

#include <sched.h>
#include <unistd.h>

namespace {

// The task's port; written in normal context, read by fault handlers.
std::atomic<int> task_port_fd{-1};
// Compared with getpid() before sending, so a forked child that inherited the descriptor does not
// use its parent's port.
std::atomic<pid_t> task_port_pid{0};
std::atomic<bool> task_port_takes_raised{true};
// Together with the inode this identifies the pipe, so a descriptor number that was closed and
// reused for something else is noticed.
std::atomic<dev_t> task_port_device{0};
std::atomic<ino_t> task_port_inode{0};
std::atomic<int> task_port_senders{0};

}  // namespace

klcrash_exception_port klcrash_exception_task_port() {
    return {task_port_fd.load(),
            task_port_pid.load(),
            task_port_takes_raised.load(),
            {task_port_device.load(), task_port_inode.load()}};
}

klcrash_exception_port klcrash_exception_swap_task_port(klcrash_exception_port port) {
    const klcrash_exception_port previous = klcrash_exception_task_port();
    // Cleared first, so that a handler never pairs one port's descriptor with another's owner.
    task_port_fd.store(-1);
    task_port_pid.store(port.pid);
    task_port_takes_raised.store(port.takes_raised);
    task_port_device.store(port.pipe.device);
    task_port_inode.store(port.pipe.inode);
    task_port_fd.store(port.fd);
    return previous;
}

// An unset port, or one owned by another process, does not count as closed: the result is false
// for both.
bool klcrash_exception_port_closed(const klcrash_exception_port& port) {
    return port.fd >= 0 && port.pid == getpid() && !klcrash_descriptor_names(port.fd, port.pipe);
}

int klcrash_exception_send(klcrash_exception_port port, klcrash_exception_kind kind, pid_t thread,
                           uint64_t exception_type, const int64_t* codes, uint32_t code_count,
                           const klcrash_async_thread_state* thread_state) {
    // The code count is checked before the copy below, which would otherwise run past the
    // request's array. A port that does not take raised exceptions can still receive fatal ones.
    if (port.fd < 0 || port.pid != getpid() || code_count > klcrash_exception_max_codes ||
        (kind == klcrash_exception_kind::raised && !port.takes_raised) || klcrash_exception_port_closed(port))
        return KLCRASH_KERN_FAILURE;
    std::atomic<uint32_t> replied{0};
    int32_t reply_code = KLCRASH_KERN_FAILURE;
    klcrash_exception_request request{};
    request.message_id = kind == klcrash_exception_kind::fatal ? klcrash_exception_fatal_message_id
                                                               : klcrash_exception_message_id;
    request.task = getpid();
    request.thread = thread;
    request.code_count = code_count;
    request.exception_type = exception_type;
    for (uint32_t i = 0; i < code_count; ++i)
        request.codes[i] = codes[i];
    request.thread_state = thread_state;
    request.replied = &replied;
    request.reply_code = &reply_code;
    if (klcrash_async_write_all(port.fd, &request, sizeof request) != static_cast<ssize_t>(sizeof request))
        return KLCRASH_KERN_FAILURE;
    // The loop rechecks the flag because a futex wait can return early. There is no timeout, so
    // each request read from the pipe needs a reply.
    while (replied.load(std::memory_order_acquire) == 0)
        klcrash::platform::futex_wait(replied, 0);
    return reply_code;
}

int klcrash_exception_send_to_task(pid_t thread, uint64_t exception_type, const int64_t* codes,
                                   uint32_t code_count, const klcrash_async_thread_state* thread_state) {
    // Counted before the port is read, so a sender that picked up the old port is already visible
    // to whoever swaps it and then waits.
    task_port_senders.fetch_add(1);
    const int result = klcrash_exception_send(klcrash_exception_task_port(), klcrash_exception_kind::raised,
                                              thread, exception_type, codes, code_count, thread_state);
    task_port_senders.fetch_sub(1);
    return result;
}

void klcrash_exception_wait_for_task_senders() {
    // This also waits for senders using the new port. The thread that has to reply must not call
    // it while a send is pending, or neither side would proceed.
    while (task_port_senders.load() != 0)
        sched_yield();
}

void klcrash_exception_reply(const klcrash_exception_request* request, int32_t code) {
    *request->reply_code = code;
    // The release store pairs with the sender's acquire load, so the reply code written before it
    // is visible once the flag reads 1.
    request->replied->store(1, std::memory_order_release);
    klcrash::platform::futex_wake_all(*request->replied);
}
