#include "crashreporter/exception/exception_server.h"

#include "crashreporter/memory/async_file.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/signals/signal_handler.h"

#include <fcntl.h>
#include <unistd.h>
#include <cerrno>

namespace {

bool fail(KLCrashError* error, const char* message, int code) {
    if (error != nullptr)
        *error = {KLCrashReporterErrorDomain, KLCrashReporterErrorOperatingSystem, message, code};
    return false;
}

// Reads one whole request; false at the end of the pipe or on an error other than EINTR.
bool read_request(int fd, klcrash_exception_request* request) {
    for (;;) {
        const ssize_t got = read(fd, request, sizeof *request);
        if (got == static_cast<ssize_t>(sizeof *request))
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        return false;
    }
}

bool answerable(const klcrash_exception_request& request) {
    return (request.message_id == klcrash_exception_message_id ||
            request.message_id == klcrash_exception_fatal_message_id) &&
           request.task == getpid() && request.replied != nullptr && request.reply_code != nullptr;
}

}  // namespace

KLCrashExceptionServer::KLCrashExceptionServer(KLCrashExceptionCallback callback, void* context)
    : callback_(callback), context_(context) {}

std::unique_ptr<KLCrashExceptionServer> KLCrashExceptionServer::create(KLCrashExceptionCallback callback,
                                                                       void* context, KLCrashError* error) {
    std::unique_ptr<KLCrashExceptionServer> server(new KLCrashExceptionServer(callback, context));
    if (pipe2(server->requestFds_, O_CLOEXEC) != 0 ||
        !klcrash_file_identity_of(server->requestFds_[0], &server->requestPipe_)) {
        fail(error, "Failed to allocate exception server's port", errno);
        return nullptr;
    }
    const int result = pthread_create(&server->thread_, nullptr, run, server.get());
    if (result != 0) {
        fail(error, "Failed to create exception server thread", result);
        return nullptr;  // the destructor closes the pipe; no thread to stop
    }
    while (server->serverThread_.load() == 0)
        sched_yield();
    return server;
}

KLCrashExceptionServer::~KLCrashExceptionServer() {
    if (registered_) {
        klcrash_exception_swap_task_port(previousPort_);
        // A fault handler that took our port before the swap is answered while the thread still
        // runs, and never writes into a descriptor closed (and perhaps reused) below.
        klcrash_exception_wait_for_task_senders();
    }
    if (serverThread_.load() != 0) {
        shouldStop_.store(true);
        klcrash_exception_request stop{};
        stop.message_id = klcrash_exception_termination_id;
        if (ownsDescriptor(requestFds_[1]))
            klcrash_async_write_all(requestFds_[1], &stop, sizeof stop);
        pthread_join(thread_, nullptr);
        // Requests that came after the stop message are answered, not left waiting.
        if (ownsDescriptor(requestFds_[0]) && fcntl(requestFds_[0], F_SETFL, O_NONBLOCK) == 0) {
            klcrash_exception_request request{};
            while (read_request(requestFds_[0], &request)) {
                if (answerable(request))
                    klcrash_exception_reply(&request, KLCRASH_KERN_FAILURE);
            }
        }
    }
    for (int fd : requestFds_) {
        if (ownsDescriptor(fd))
            close(fd);
    }
}

bool KLCrashExceptionServer::ownsDescriptor(int fd) const {
    return klcrash_descriptor_names(fd, requestPipe_);
}

klcrash_exception_port KLCrashExceptionServer::port() const {
    return {requestFds_[1], getpid(), true, requestPipe_};
}

void KLCrashExceptionServer::registerForTask(klcrash_exception_port* previous, bool takesRaised) {
    klcrash_exception_port registered = port();
    registered.takes_raised = takesRaised;
    const klcrash_exception_port replaced = klcrash_exception_swap_task_port(registered);
    if (!registered_)
        previousPort_ = replaced;
    registered_ = true;
    if (previous != nullptr)
        *previous = previousPort_;
}

void* KLCrashExceptionServer::run(void* server) {
    static_cast<KLCrashExceptionServer*>(server)->serve();
    return nullptr;
}

void KLCrashExceptionServer::serve() {
    serverThread_.store(klcrash_async_current_thread());
    klcrash_exception_request request{};
    while (ownsDescriptor(requestFds_[0]) && read_request(requestFds_[0], &request)) {
        if (request.message_id == klcrash_exception_termination_id && shouldStop_.load())
            return;
        handle(request);
    }
}

void KLCrashExceptionServer::handle(const klcrash_exception_request& request) {
    if (!answerable(request))
        return;  // nobody in this process waits for it
    if (request.code_count > klcrash_exception_max_codes || request.thread_state == nullptr) {
        klcrash_exception_reply(&request, KLCRASH_KERN_FAILURE);
        return;
    }
    // The faulting thread waits for this reply inside its signal handler, so a fault of ours (in
    // the callback, or the post-crash work it does) must end the process, not wait for it.
    const klcrash_exception_kind kind = request.message_id == klcrash_exception_fatal_message_id
                                            ? klcrash_exception_kind::fatal
                                            : klcrash_exception_kind::raised;
    KLCrashSignalHandler::beginCrashTimeWork();
    const int result = callback_(kind, request.task, request.thread, request.exception_type, request.codes,
                                 request.code_count, request.thread_state, context_);
    KLCrashSignalHandler::endCrashTimeWork();
    klcrash_exception_reply(&request, result);
}
