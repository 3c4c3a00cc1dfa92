#include "crashreporter/reporter/crash_handler.h"

#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/signals/signal_address.h"
#include "crashreporter/signals/signal_handler.h"
#include "crashreporter/thread/thread_capture.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace klcrash::reporter {
namespace {

bool reports(const HandlerContext& context, int signo) {
    return signo > 0 && signo < 64 && (context.reported_signals & (uint64_t{1} << signo)) != 0;
}

// An earlier handler dealt with the fault, so no crash happened: its report goes (an abort's
// stays, since abort raises the signal again with its default action once a handler returns)
// and the threads the report stopped run on.
void let_process_go_on(HandlerContext& context, int signo) {
    if (!context.report_written.exchange(false))
        return;
    if (signo != SIGABRT)
        syscall(SYS_unlinkat, AT_FDCWD, context.report_file.path, 0);
    klcrash_log_writer_release_threads(&context.writer);
}

}  // namespace

HandlerContext& handler_context() {
    static HandlerContext* const context = new HandlerContext{};
    return *context;
}

klcrash_error_t write_crash_report(HandlerContext& context, pid_t crashed_thread,
                                   const klcrash_async_thread_state* crashed_state,
                                   const klcrash_log_signal_info* signal,
                                   const klcrash_async_thread_state* current_state) {
    // Stopped first, no other thread can take the descriptor the report needs.
    klcrash_log_writer_stop_threads(&context.writer, crashed_thread, crashed_state);
    const int fd = klcrash_report_file_open(&context.report_file);
    if (fd < 0)
        return KLCRASH_EINTERNAL;
    klcrash_async_file file;
    klcrash_async_file_init(&file, fd, context.max_report_bytes);
    const klcrash_error_t result =
        klcrash_log_writer_write(&context.writer, crashed_thread, crashed_state, klcrash_loaded_images(),
                                 &file, signal, current_state);
    if (result != KLCRASH_ESUCCESS || !klcrash_async_file_flush(&file) || file.descriptor_failed) {
        klcrash_report_file_discard(&context.report_file, fd);
        return result != KLCRASH_ESUCCESS ? result : KLCRASH_EINTERNAL;
    }
    if (!klcrash_report_file_publish(&context.report_file, fd))
        return KLCRASH_EINTERNAL;
    context.report_written.store(true);
    return KLCRASH_ESUCCESS;
}

// The fatal signals stay ours while the report is written: a fault inside the write is caught by
// the handler chain as a recursive fault and ends the process with the default action.
bool on_crash_signal(int signo, siginfo_t* info, void* uap, void* context,
                     const KLCrashSignalContinuation* next) {
    auto* handler = static_cast<HandlerContext*>(context);
    if (reports(*handler, signo)) {
        klcrash_async_thread_state state;
        klcrash_async_thread_state_from_mcontext(&state, static_cast<const ucontext_t*>(uap));
        const klcrash_log_signal_info signal{
            signo, info->si_code, klcrash_signal_address(info), false, 0, nullptr, 0};
        if (write_crash_report(*handler, klcrash_async_current_thread(), nullptr, &signal, &state) ==
                KLCRASH_ESUCCESS &&
            handler->post_crash_callback != nullptr)
            handler->post_crash_callback(info, uap, handler->post_crash_context);
    }
    if (!KLCrashSignalHandler::callNext(next, signo, info, uap))
        return false;
    let_process_go_on(*handler, signo);
    return true;
}

}  // namespace klcrash::reporter
