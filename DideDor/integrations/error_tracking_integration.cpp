// Crash autocapture: the previous run's crash report becomes one "$exception" event, and the
// crash reporter is armed with the SDK's context and steps as every later report's custom data.
#include "DideDor/errors/crash_report_event.h"
#include "DideDor/errors/exception_steps.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/integrations/capture_integrations.h"
#include "DideDor/platform/app_info.h"
#include "DideDor/platform/debug_log.h"
#include "crashreporter/platform/process_info.h"
#include "crashreporter/reporter/crash_reporter.h"

namespace didedor {
namespace {

// The exception server for faults and a handler for aborts; no symbolication at crash time,
// since the analytics service symbolicates from the images' debug ids.
KLCrashReporterConfig crashReporterConfig() {
    return KLCrashReporterConfig(KLCrashReporterConfig::SignalHandlerTypeMach, 0, true);
}

std::shared_ptr<KLCrashReporter> makeCrashReporter() {
    const DideDorAppInfo app = currentAppInfo();
    const std::string identifier = app.identifier.empty() ? kPlaceholderAppIdentifier : app.identifier;
    return std::make_shared<KLCrashReporter>(
        identifier, app.build, app.shortVersion.empty() ? std::nullopt : std::optional(app.shortVersion),
        crashReporterConfig());
}

// An armed reporter owns the exception server its handlers hand faults to; it is kept for the
// rest of the process, like the handlers, whatever happens to the integration. Never destroyed,
// so a fault while the process runs its exit handlers still finds it.
void keepArmedForTheProcess(std::shared_ptr<KLCrashReporter> reporter) {
    static auto* armed = new std::shared_ptr<KLCrashReporter>;
    static auto* lock = new std::mutex;
    std::lock_guard guard(*lock);
    *armed = std::move(reporter);
}

bool isDebuggerAttached() {
    const std::optional<KLCrashProcessInfo> process = KLCrashProcessInfo::currentProcessInfo();
    if (!process) {
        debugLog("Failed to check for debugger. /proc/self/status could not be read");
        return false;
    }
    return process->isTraced();
}

}  // namespace

std::optional<DideDorIntegrationInstallFailure> DideDorErrorTrackingAutoCaptureIntegration::install(
    const std::shared_ptr<DideDorSDK>& sdk) {
    if (const auto components = sdk->gate();
        components && components->remoteConfig && !components->remoteConfig->autoCaptureExceptions()) {
        return DideDorIntegrationInstallFailure::disabledInRemoteConfig;
    }
    if (std::optional<DideDorIntegrationInstallFailure> failure = DideDorIntegrationOfType::install(sdk)) {
        return failure;
    }
    start(*sdk);
    return std::nullopt;
}

void DideDorErrorTrackingAutoCaptureIntegration::uninstall(const std::shared_ptr<DideDorSDK>& sdk) {
    DideDorIntegrationOfType::uninstall(sdk);
    contextChangedToken_.reset();
    exceptionStepsChangedToken_.reset();
    crashCustomData_.reset();
    crashReporter_.reset();
}

void DideDorErrorTrackingAutoCaptureIntegration::start(DideDorSDK& sdk) {
    crashReporter_ = makeCrashReporter();
    if (crashReporter_->hasPendingCrashReport()) {
        debugLog("Found pending crash report, processing...");
        processPendingCrashReport(sdk);
    }
    enableCrashReporter();
    crashCustomData_ =
        std::make_shared<DideDorCrashCustomDataWriter>([reporter = crashReporter_](const std::string& bytes) {
            reporter->setCustomData(KLCrashReporter::Bytes(bytes.begin(), bytes.end()));
        });
    contextChangedToken_ = sdk.onEventContextChanged.subscribe(
        [weakWriter = std::weak_ptr(crashCustomData_)](const nlohmann::json& context) {
            if (auto writer = weakWriter.lock()) {
                writer->updateContext(context);
            }
        });
    exceptionStepsChangedToken_ = sdk.onExceptionStepsChanged.subscribe(
        [weakWriter = std::weak_ptr(crashCustomData_)](const std::vector<nlohmann::json>& steps) {
            if (auto writer = weakWriter.lock()) {
                writer->updateSteps(steps);
            }
        });
}

void DideDorErrorTrackingAutoCaptureIntegration::processPendingCrashReport(DideDorSDK& sdk) {
    // Taken whole or not at all: of copies of the application started together, one sends the
    // report; and one that cannot be removed stays unsent rather than be sent at every launch.
    // Consumed once taken, whatever becomes of it: a report that cannot be sent is never read
    // again.
    KLCrashError error;
    const std::optional<KLCrashReporter::Bytes> data = crashReporter_->takePendingCrashReportData(&error);
    if (!data) {
        if (error.code == KLCrashReporterErrorNoPendingReport) {
            debugLog("Crash report was taken by another process");
        } else if (error.code == KLCrashReporterErrorOperatingSystem &&
                   crashReporter_->hasPendingCrashReport()) {
            debugLog(
                "Crash report cannot be removed, so it is not sent: it would be sent again at every "
                "launch; " +
                error.message);
        } else {
            debugLog("Failed to load crash report: " + error.message);
        }
        return;
    }
    const std::unique_ptr<KLCrashReport> report = KLCrashReport::fromData(*data, &error);
    if (!report) {
        debugLog("Failed to process crash report: " + error.message);
        return;
    }
    const auto components = sdk.gate();
    if (!components) {
        return;
    }
    std::optional<DideDorCrashEvent> event =
        crashEventFromReport(*report, *components->config->errorTrackingConfig);
    if (!event) {
        return;
    }
    sdk.captureCrashEvent(std::move(event->properties), std::move(event->distinctId), event->timestamp);
    debugLog("Crash report processed and captured");
}

void DideDorErrorTrackingAutoCaptureIntegration::enableCrashReporter() {
    if (isDebuggerAttached()) {
        debugLog(
            "Crash handler is disabled because a debugger is attached. Crashes will be caught by the "
            "debugger "
            "instead.");
        return;
    }
    KLCrashError error;
    if (!crashReporter_->enableCrashReporter(&error)) {
        debugLog("Failed to enable KLCrashReporter: " + error.message);
        return;
    }
    keepArmedForTheProcess(crashReporter_);
    debugLog("KLCrashReporter enabled successfully");
}

}  // namespace didedor
