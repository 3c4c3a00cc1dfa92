#pragma once

#include "crashreporter/exception/exception_port.h"
#include "crashreporter/platform/report_file.h"
#include "crashreporter/report/log_writer.h"
#include "crashreporter/signals/signal_handler.h"

#include <signal.h>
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
    // With the exception server, its port: faults that nothing dealt with are reported through
    // it. None without the server.
    klcrash_exception_port server_port{-1, 0};
    // The signals on_crash_signal reports, bit n for signal n. The chain runs every callback for
    // every watched signal.
    uint64_t reported_signals;
    // With the exception server: it runs for the rest of the process, like the signal handlers.
    KLCrashExceptionServer* exception_server;
};

HandlerContext& handler_context();

/// Writes a report (the writer's arguments) aside and moves it over the pending report once it
/// is whole; the other threads are stopped before the file is opened and stay stopped.
/// KLCRASH_EINTERNAL when the file cannot be had or written (also past the file-size limit,
/// whose SIGXFSZ is ignored meanwhile), in which case the pending report stays as it was.
/// Async-signal-safe.
klcrash_error_t write_crash_report(HandlerContext& context, pid_t crashed_thread,
                                   const klcrash_async_thread_state* crashed_state,
                                   const klcrash_log_signal_info* signal,
                                   const klcrash_async_thread_state* current_state);

/// The chain's first callback. A fault is offered first to the rest of the chain (the exception
/// port ours replaced, through the exception server's shim, and the actions installed before
/// ours) with every thread running and nothing written, for one of them may deal with it (a
/// runtime that repairs faults, and may need its other threads to do so). Only when none did
/// and the fault leads to the default action is it a crash: the other threads are stopped, the
/// report is written (by the exception server on its road) and the post-crash callback runs;
/// the process then ends with the threads still stopped. An abort is a crash whatever comes
/// after us (abort() raises it again with the default action once the handlers return), so it
/// is reported first; the threads run again unless the default action comes after us (code
/// that is not ours may run, or an ignored abort that was raised, not called, lets the process
/// go on).
bool on_crash_signal(int signo, siginfo_t* info, void* uap, void* context,
                     const KLCrashSignalContinuation* next);

/// The exception server's callback. A raised exception is offered to the port ours replaced; a
/// fatal one is reported from the server thread, which then runs the post-crash callback.
int on_exception(klcrash_exception_kind kind, pid_t task, pid_t thread, uint64_t exception_type,
                 const int64_t* codes, uint32_t code_count, const klcrash_async_thread_state* thread_state,
                 void* context);

/// Installs the terminate handler that records an uncaught C++ exception, runs the terminate
/// handler it replaced and aborts.
void install_uncaught_exception_handler();

}  // namespace klcrash::reporter
