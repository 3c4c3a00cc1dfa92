#pragma once

#include "crashreporter/exception/exception_port.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/signals/signal_handler.h"

#include <signal.h>
#include <climits>
#include <cstdint>

// The process-wide state the crash-time callbacks read: prepared in normal context before any
// handler is installed (custom data excepted, which the writer swaps safely), read without locks
// inside the handler.
namespace klcrash::reporter {

/// Called after a crash report was written, inside the signal handler.
using PostCrashCallback = void (*)(siginfo_t* info, void* uap, void* context);

struct HandlerContext {
    klcrash_log_writer writer;
    char report_path[PATH_MAX];
    uint64_t max_report_bytes;
    PostCrashCallback post_crash_callback;
    void* post_crash_context;
    klcrash_exception_port previous_port{-1, 0};  // the exception port ours replaced
    // The signals on_crash_signal reports, bit n for signal n. The chain runs every callback for
    // every watched signal, and with the exception server only aborts are ours to report.
    uint64_t reported_signals;
};

HandlerContext& handler_context();

/// Writes a report to the context's path (the writer's arguments otherwise). KLCRASH_EINTERNAL
/// when the file cannot be opened, flushed or closed. Async-signal-safe.
klcrash_error_t write_crash_report(HandlerContext& context, pid_t crashed_thread,
                                   const klcrash_async_thread_state* crashed_state,
                                   const klcrash_log_signal_info* signal,
                                   const klcrash_async_thread_state* current_state);

/// The chain callback for the fatal signals: writes the report, runs the post-crash callback,
/// and leaves the signal unhandled so that it ends the process. Other signals go on down the
/// chain.
bool on_crash_signal(int signo, siginfo_t* info, void* uap, void* context,
                     const KLCrashSignalContinuation* next);

/// The exception server's callback: offers the exception to the port ours replaced, and when
/// that does not deal with it writes the report from the server thread. Replies failure so that
/// the signal then ends the process.
int on_exception(pid_t task, pid_t thread, uint64_t exception_type, const int64_t* codes, uint32_t code_count,
                 const klcrash_async_thread_state* thread_state, void* context);

/// Installs the terminate handler that records an uncaught C++ exception and aborts.
void install_uncaught_exception_handler();

}  // namespace klcrash::reporter
