#pragma once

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
};

HandlerContext& handler_context();

/// Writes a report to the context's path: the crashed thread with state as its registers.
/// KLCRASH_EINTERNAL when the file cannot be opened, flushed or closed. Async-signal-safe.
klcrash_error_t write_crash_report(HandlerContext& context, pid_t crashed_thread,
                                   const klcrash_log_signal_info* signal,
                                   const klcrash_async_thread_state* state);

/// The chain callback for the fatal signals: writes the report, runs the post-crash callback,
/// and leaves the signal unhandled so that it ends the process.
bool on_crash_signal(int signo, siginfo_t* info, void* uap, void* context,
                     const KLCrashSignalContinuation* next);

/// Installs the terminate handler that records an uncaught C++ exception and aborts.
void install_uncaught_exception_handler();

}  // namespace klcrash::reporter
