#include "crashreporter/reporter/crash_handler.h"

#include "crashreporter/exception/fault_shim.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/signals/signal_address.h"
#include "crashreporter/thread/thread_capture.h"

namespace klcrash::reporter {
namespace {

bool reports(const HandlerContext& context, int signo) {
    return signo > 0 && signo < 64 && (context.reported_signals & (uint64_t{1} << signo)) != 0;
}

// The crash of the calling thread: it takes crash ownership, so that a thread that faults
// meanwhile waits for the process to end, and the report is written with the other threads
// stopped. On the exception server's road a fault is reported by the server, unless the program
// closed the server's pipe.
void report_crash(HandlerContext& context, siginfo_t* info, void* uap) {
    KLCrashSignalHandler::takeCrashOwnership();
    klcrash_async_thread_state state;
    klcrash_async_thread_state_from_mcontext(&state, static_cast<const ucontext_t*>(uap));
    uint64_t type = 0;
    int64_t codes[klcrash_exception_max_codes] = {};
    if (context.server_port.fd >= 0 && !klcrash_exception_port_closed(context.server_port) &&
        klcrash_fault_as_exception(info, &type, codes)) {
        klcrash_exception_send(context.server_port, klcrash_exception_kind::fatal,
                               klcrash_async_current_thread(), type, codes, klcrash_exception_max_codes,
                               &state);
        return;
    }
    const klcrash_log_signal_info signal{
        info->si_signo, info->si_code, klcrash_signal_address(info), false, 0, nullptr, 0};
    if (write_crash_report(context, klcrash_async_current_thread(), nullptr, &signal, &state) ==
            KLCRASH_ESUCCESS &&
        context.post_crash_callback != nullptr)
        context.post_crash_callback(info, uap, context.post_crash_context);
}

// A write past the file-size limit raises SIGXFSZ, whose default action ends the process at
// once: in the middle of its report, and with that signal instead of the crash's. While the
// report is written the signal is ignored, so that such a write fails as a full disk's does.
class FileSizeSignalIgnored {
public:
    FileSizeSignalIgnored() {
        struct sigaction ignore {};
        ignore.sa_handler = SIG_IGN;
        sigemptyset(&ignore.sa_mask);
        held_ = sigaction(SIGXFSZ, &ignore, &before_) == 0;
    }
    ~FileSizeSignalIgnored() {
        if (held_)
            sigaction(SIGXFSZ, &before_, nullptr);
    }
    FileSizeSignalIgnored(const FileSizeSignalIgnored&) = delete;
    FileSizeSignalIgnored& operator=(const FileSizeSignalIgnored&) = delete;

private:
    struct sigaction before_ {};
    bool held_ = false;
};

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
    const FileSizeSignalIgnored file_size_signal_ignored;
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
    return klcrash_report_file_publish(&context.report_file, fd) ? KLCRASH_ESUCCESS : KLCRASH_EINTERNAL;
}

bool on_crash_signal(int signo, siginfo_t* info, void* uap, void* context,
                     const KLCrashSignalContinuation* next) {
    auto* handler = static_cast<HandlerContext*>(context);
    if (!reports(*handler, signo))
        return KLCrashSignalHandler::callNext(next, signo, info, uap);
    if (signo == SIGABRT) {
        report_crash(*handler, KLCrashSignalHandler::reportedDelivery(info), uap);
        if (!KLCrashSignalHandler::previousActionIsDefault(signo)) {
            klcrash_log_writer_release_threads(&handler->writer);
            KLCrashSignalHandler::releaseCrashOwnership();
        }
        return KLCrashSignalHandler::callNext(next, signo, info, uap);
    }
    if (KLCrashSignalHandler::callNext(next, signo, info, uap))
        return true;
    report_crash(*handler, KLCrashSignalHandler::reportedDelivery(info), uap);
    return false;
}

}  // namespace klcrash::reporter
