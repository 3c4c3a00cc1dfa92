#include "crashreporter/reporter/crash_handler.h"

#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/signals/signal_handler.h"
#include "crashreporter/thread/thread_capture.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace klcrash::reporter {

HandlerContext& handler_context() {
    static HandlerContext context{};
    return context;
}

klcrash_error_t write_crash_report(HandlerContext& context, pid_t crashed_thread,
                                   const klcrash_async_thread_state* crashed_state,
                                   const klcrash_log_signal_info* signal,
                                   const klcrash_async_thread_state* current_state) {
    const int fd = static_cast<int>(
        syscall(SYS_openat, AT_FDCWD, context.report_path, O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    if (fd < 0)
        return KLCRASH_EINTERNAL;
    klcrash_async_file file;
    klcrash_async_file_init(&file, fd, context.max_report_bytes);
    const klcrash_error_t result =
        klcrash_log_writer_write(&context.writer, crashed_thread, crashed_state, klcrash_loaded_images(),
                                 &file, signal, current_state);
    return klcrash_async_file_close(&file) ? result : KLCRASH_EINTERNAL;
}

// The fatal signals stay ours while the report is written: a fault inside the write is caught by
// the handler chain as a recursive fault and ends the process with the default action.
bool on_crash_signal(int signo, siginfo_t* info, void* uap, void* context,
                     const KLCrashSignalContinuation* next) {
    auto* handler = static_cast<HandlerContext*>(context);
    if (signo < 0 || signo >= 64 || (handler->reported_signals & (uint64_t{1} << signo)) == 0)
        return KLCrashSignalHandler::callNext(next, signo, info, uap);
    klcrash_async_thread_state state;
    klcrash_async_thread_state_from_mcontext(&state, static_cast<const ucontext_t*>(uap));
    const klcrash_log_signal_info signal{
        signo, info->si_code, reinterpret_cast<uint64_t>(info->si_addr), false, 0, nullptr, 0};
    if (write_crash_report(*handler, klcrash_async_current_thread(), nullptr, &signal, &state) ==
            KLCRASH_ESUCCESS &&
        handler->post_crash_callback != nullptr)
        handler->post_crash_callback(info, uap, handler->post_crash_context);
    return false;
}

}  // namespace klcrash::reporter
