// Enabling, once per process: the crash-time context is prepared before any handler goes in.

#include "crashreporter/exception/exception_server.h"
#include "crashreporter/exception/fault_shim.h"
#include "crashreporter/memory/task_memory.h"
#include "crashreporter/platform/loaded_images.h"
#include "crashreporter/platform/report_file.h"
#include "crashreporter/platform/spare_descriptor.h"
#include "crashreporter/platform/thread_suspend.h"
#include "crashreporter/reporter/crash_reporter.h"
#include "crashreporter/signals/signal_handler.h"

#include <cassert>
#include <cerrno>
#include <memory>
#include <mutex>

namespace {

std::mutex reporter_enable_lock;
bool enabled_once = false;

constexpr int kFatalSignals[] = {SIGABRT, SIGBUS, SIGFPE, SIGILL, SIGSEGV, SIGTRAP};
// With the exception server, only aborts come as signals to the reporter; faults come as
// exceptions through the shim.
constexpr int kAbortSignal[] = {SIGABRT};

bool fail(KLCrashError* error, KLCrashReporterErrorCode code, const std::string& message) {
    if (error != nullptr)
        *error = {KLCrashReporterErrorDomain, code, message, errno};
    return false;
}

bool register_signals(const int* signals, size_t count, KLCrashError* error) {
    for (size_t i = 0; i < count; ++i) {
        if (!KLCrashSignalHandler::sharedHandler().registerHandlerForSignal(
                signals[i], klcrash::reporter::on_crash_signal, &klcrash::reporter::handler_context(), error))
            return false;
    }
    return true;
}

}  // namespace

bool KLCrashReporter::setCrashCallbacks(const KLCrashReporterCallbacks& callbacks, KLCrashError* error) {
    if (enabled_)
        return fail(error, KLCrashReporterErrorUnknown, "The crash reporter has already been enabled");
    assert(callbacks.version == 0);
    klcrash::reporter::HandlerContext& context = klcrash::reporter::handler_context();
    context.post_crash_context = callbacks.context;
    context.post_crash_callback = callbacks.handleSignal;
    return true;
}

bool KLCrashReporter::enableExceptionServer(KLCrashError* error) {
    klcrash::reporter::HandlerContext& context = klcrash::reporter::handler_context();
    KLCrashError serverError;
    std::unique_ptr<KLCrashExceptionServer> server =
        KLCrashExceptionServer::create(klcrash::reporter::on_exception, &context, &serverError);
    if (server == nullptr)
        return fail(error, KLCrashReporterErrorOperatingSystem,
                    "Failed to instantiate the Mach exception server: " + serverError.message);
    // Raised exceptions are only offered to the port ours replaces: without one, nothing is
    // sent to our server before a fault turns out fatal.
    server->registerForTask(&context.previous_port, klcrash_exception_task_port().fd >= 0);
    context.server_port = server->port();
    context.exception_server = server.release();
    return klcrash_fault_shim_install(error);
}

bool KLCrashReporter::enableCrashReporter(KLCrashError* error) {
    {
        const std::lock_guard<std::mutex> hold(reporter_enable_lock);
        if (enabled_once)
            return fail(error, KLCrashReporterErrorResourceBusy,
                        "A KLCrashReporter instance has already been enabled");
        enabled_once = true;
    }
    if (!populateCrashReportDirectory(error))
        return false;

    klcrash::reporter::HandlerContext& context = klcrash::reporter::handler_context();
    // Everything the handlers need is ready before the first one is installed, descriptors
    // included: a crash may come when the process has used up its descriptor table.
    if (!klcrash_report_file_prepare(&context.report_file, crashReportPath().c_str()))
        return fail(error, KLCrashReporterErrorOperatingSystem, "The crash report path is too long");
    context.max_report_bytes = config_.maxReportBytes();
    klcrash_loaded_images();
    klcrash_spare_descriptor_reserve();
    if (klcrash_async_task_memory_probe() != KLCRASH_ESUCCESS)
        return fail(error, KLCrashReporterErrorOperatingSystem, "This process cannot read its own memory");
    if (!klcrash_thread_suspension_prepare())
        return fail(error, KLCrashReporterErrorOperatingSystem,
                    "Could not install the thread suspension handler");
    const std::optional<Bytes> data = customData_;
    klcrash_log_writer_init(&context.writer, applicationIdentifier_.c_str(), applicationVersion_.c_str(),
                            applicationMarketingVersion_ ? applicationMarketingVersion_->c_str() : nullptr,
                            asyncSymbolicationStrategy(), false);
    setCustomData(data);

    for (int signo : kFatalSignals)
        context.reported_signals |= uint64_t{1} << signo;
    switch (config_.signalHandlerType()) {
        case KLCrashReporterConfig::SignalHandlerTypeBSD:
            if (!register_signals(kFatalSignals, std::size(kFatalSignals), error))
                return false;
            break;
        case KLCrashReporterConfig::SignalHandlerTypeMach:
            // The crash callback goes in last, so that it runs first and offers a fault to
            // everything after it, the shim included, before it reports a crash.
            if (!enableExceptionServer(error) ||
                !register_signals(kAbortSignal, std::size(kAbortSignal), error))
                return false;
            break;
        default:
            break;
    }
    if (config_.shouldRegisterUncaughtExceptionHandler())
        klcrash::reporter::install_uncaught_exception_handler();
    enabled_ = true;
    return true;
}
