// The reporter's side of the exception server: runs on the server thread while the faulting
// thread waits for the reply in its signal handler.

#include "crashreporter/reporter/crash_handler.h"
#include "crashreporter/signals/mach_exception_signal.h"
#include "crashreporter/thread/thread_capture.h"

#include <cstring>

namespace klcrash::reporter {
namespace {

struct ServerWrite {
    HandlerContext* context;
    pid_t crashed_thread;
    const klcrash_async_thread_state* crashed_state;
    const klcrash_log_signal_info* signal;
};

klcrash_error_t write_from_server(klcrash_async_thread_state* server_state, void* argument) {
    auto* job = static_cast<ServerWrite*>(argument);
    return write_crash_report(*job->context, job->crashed_thread, job->crashed_state, job->signal,
                              server_state);
}

// The crash report of a fault that nothing dealt with, written from the server thread with the
// faulting thread's registers, then the post-crash callback.
void report_fatal_exception(HandlerContext& handler, pid_t thread, uint64_t exception_type,
                            const int64_t* codes, uint32_t code_count,
                            const klcrash_async_thread_state* thread_state) {
    siginfo_t info;
    std::memset(&info, 0, sizeof info);
    if (!klcrash_async_mach_exception_get_siginfo(exception_type, codes, code_count, -1, &info))
        return;
    uint64_t mach_codes[klcrash_exception_max_codes] = {};
    for (uint32_t i = 0; i < code_count; ++i)
        mach_codes[i] = static_cast<uint64_t>(codes[i]);
    const klcrash_log_signal_info signal{
        info.si_signo, info.si_code, reinterpret_cast<uint64_t>(info.si_addr), true, exception_type,
        mach_codes,    code_count};
    ServerWrite job{&handler, thread, thread_state, &signal};
    if (klcrash_async_thread_state_current(write_from_server, &job) != KLCRASH_ESUCCESS ||
        handler.post_crash_callback == nullptr)
        return;
    ucontext_t empty;
    std::memset(&empty, 0, sizeof empty);
    handler.post_crash_callback(&info, &empty, handler.post_crash_context);
}

}  // namespace

int on_exception(klcrash_exception_kind kind, pid_t, pid_t thread, uint64_t exception_type,
                 const int64_t* codes, uint32_t code_count, const klcrash_async_thread_state* thread_state,
                 void* context) {
    auto* handler = static_cast<HandlerContext*>(context);
    if (kind == klcrash_exception_kind::raised)
        return klcrash_exception_send(handler->previous_port, klcrash_exception_kind::raised, thread,
                                      exception_type, codes, code_count, thread_state);
    report_fatal_exception(*handler, thread, exception_type, codes, code_count, thread_state);
    return KLCRASH_KERN_FAILURE;
}

}  // namespace klcrash::reporter
