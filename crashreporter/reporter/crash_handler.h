#pragma once

#include "crashreporter/exception/exception_port.h"
#include "crashreporter/platform/report_file.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/signals/signal_handler.h"

#include <signal.h>
#include <atomic>
#include <cstdint>

class KLCrashExceptionServer;

// The process-wide state the crash-time callbacks read: prepared in normal context before any
// handler is installed (custom data excepted, which the writer swaps safely), read without locks
// inside the handler. It is never destroyed: the handlers stay installed while exit handlers
// run, and a crash there must still find everything in place.
namespace klcrash::reporter {

/// Called after a crash report was written, inside the signal handler.
using PostCrashCallback = void (*)(siginfo_t* info, void* uap, void* context);

struct HandlerContext {
    klcrash_log_writer writer;
    klcrash_report_file report_file;
    uint64_t max_report_bytes;
    PostCrashCallback post_crash_callback;
    void* post_crash_context;
    klcrash_exception_port previous_port{-1, 0};  // the exception port ours replaced
    // The signals on_crash_signal reports, bit n for signal n. The chain runs every callback for
    // every watched signal, and with the exception server only aborts are ours to report.
    uint64_t reported_signals;
    // With the exception server: it runs for the rest of the process, like the signal handlers.
    KLCrashExceptionServer* exception_server;
    // Set once a crash report is in the file, with the other threads left stopped; cleared when
    // the process turns out to live on.
    std::atomic<bool> report_written;
};

HandlerContext& handler_context();

/// Writes a report (the writer's arguments) aside and moves it over the pending report once it
/// is whole; the other threads are stopped before the file is opened and stay stopped.
/// KLCRASH_EINTERNAL when the file cannot be had or written, in which case the pending report
/// stays as it was. Async-signal-safe.
klcrash_error_t write_crash_report(HandlerContext& context, pid_t crashed_thread,
                                   const klcrash_async_thread_state* crashed_state,
                                   const klcrash_log_signal_info* signal,
                                   const klcrash_async_thread_state* current_state);

/// The chain's first callback. For the fatal signals it writes the report and runs the
/// post-crash callback; then it runs the rest of the chain (the exception server's shim, the
/// actions installed before ours). When one of those deals with the fault the process lives on:
/// the report of a crash that never happened is removed (an abort's is kept: abort ends the
/// process anyway) and the stopped threads run on. Otherwise the signal stays unhandled and ends
/// the process while the other threads are still stopped.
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
