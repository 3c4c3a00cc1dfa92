#pragma once

#include "crashreporter/exception/exception_port.h"
#include "crashreporter/report/crash_report_error.h"

#include <pthread.h>
#include <atomic>
#include <memory>

/// Handles one request on the server thread. For a raised exception it returns
/// KLCRASH_KERN_SUCCESS when the fault was dealt with and the thread may go on,
/// KLCRASH_KERN_FAILURE to let the signal take its course; a fatal one's answer only wakes the
/// thread, which then takes the default action.
using KLCrashExceptionCallback = int (*)(klcrash_exception_kind kind, pid_t task, pid_t thread,
                                         uint64_t exception_type, const int64_t* codes, uint32_t code_count,
                                         const klcrash_async_thread_state* thread_state, void* context);

// An exception server: a thread that reads exception requests from its pipe, hands each to the
// callback on its own stack, and replies. A request it cannot handle is answered with failure,
// never left waiting. Going away, it stops the thread, answers whatever is still queued with
// failure, gives back the task port it replaced and closes its descriptors. A descriptor of its
// pipe that the program closed is no longer used or closed: the thread ends instead of reading
// a file of the program's that took the number.
class KLCrashExceptionServer {
public:
    static std::unique_ptr<KLCrashExceptionServer> create(KLCrashExceptionCallback callback, void* context,
                                                          KLCrashError* error);
    ~KLCrashExceptionServer();
    KLCrashExceptionServer(const KLCrashExceptionServer&) = delete;
    KLCrashExceptionServer& operator=(const KLCrashExceptionServer&) = delete;

    /// This server's port.
    klcrash_exception_port port() const;
    /// Makes this server the task's exception port; previous receives the port it replaced.
    /// Without takesRaised, only fatal exceptions are sent to it.
    void registerForTask(klcrash_exception_port* previous, bool takesRaised = true);
    /// The server thread's kernel id.
    pid_t serverThread() const { return serverThread_.load(); }

private:
    KLCrashExceptionServer(KLCrashExceptionCallback callback, void* context);
    static void* run(void* server);
    void serve();
    void handle(const klcrash_exception_request& request);
    /// Whether fd still names the request pipe.
    bool ownsDescriptor(int fd) const;

    KLCrashExceptionCallback callback_;
    void* context_;
    int requestFds_[2] = {-1, -1};
    klcrash_file_identity requestPipe_;
    pthread_t thread_{};
    std::atomic<pid_t> serverThread_{0};
    std::atomic<bool> shouldStop_{false};
    bool registered_ = false;
    klcrash_exception_port previousPort_{-1, 0};
};
