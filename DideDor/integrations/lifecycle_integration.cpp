/*
 * Connects the host's lifecycle reports to the SDK's capture calls. Each handler looks up the live
 * SDK and its configuration, asks the event functions or the state object for an event, and sends
 * it if there is one. The open and background flags belong to one integration, whereas the install
 * check is shared by the whole process.
 */
#include "DideDor/integrations/lifecycle_integration.h"

#include <atomic>
#include <utility>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/integrations/app_version_store.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"

namespace didedor {
namespace {

// Set by the first install/update check of the process and never reset, so that installing the
// integration into a second SDK does not report the install again.
std::atomic<bool> didCheckInstallOrUpdate{false};

// The attached SDK and its configuration, or nothing once the SDK is gone or closed.
std::pair<std::shared_ptr<DideDorSDK>, std::shared_ptr<DideDorConfig>> liveSdk(
    const DideDorAttachedSdk& attached) {
    // The pair holds both pointers or neither, so callers test only the SDK before using the
    // configuration. Owning pointers keep both alive until the caller is done.
    auto sdk = attached.get();
    auto config = sdk ? sdk->config() : nullptr;
    if (!config) {
        return {};
    }
    return {std::move(sdk), std::move(config)};
}

void send(DideDorSDK& sdk, const std::optional<DideDorLifecycleEvent>& event) {
    if (event) {
        sdk.capture(event->name, event->properties);
    }
}

template <typename Method>
ApplicationLifecyclePublisher::Signal::Handler call(std::weak_ptr<DideDorAppLifeCycleIntegration> weakSelf,
                                                    Method method) {
    // Locking keeps the integration alive for the length of the call; once it is gone, the handler
    // does nothing.
    return [weakSelf = std::move(weakSelf), method](const DideDorNoPayload&) {
        if (const auto self = weakSelf.lock()) {
            ((*self).*method)();
        }
    };
}

}  // namespace

// A shared_ptr must already own the integration, since otherwise weak_from_this is empty and no
// handler would ever act.
void DideDorAppLifeCycleIntegration::start(const std::shared_ptr<DideDorSDK>&) {
    auto& publisher = ApplicationLifecyclePublisher::shared();
    didFinishLaunchingToken_ = publisher.onDidFinishLaunching.subscribe(
        call(weak_from_this(), &DideDorAppLifeCycleIntegration::captureAppInstalledOrUpdated));
    didBecomeActiveToken_ = publisher.onDidBecomeActive.subscribe(
        call(weak_from_this(), &DideDorAppLifeCycleIntegration::captureAppOpened));
    didEnterBackgroundToken_ = publisher.onDidEnterBackground.subscribe(
        call(weak_from_this(), &DideDorAppLifeCycleIntegration::captureAppBackgrounded));
    // Called directly as well, because the finish-launching report may have come before the
    // subscription. If it comes later, the process-wide flag turns the second check into a no-op.
    captureAppInstalledOrUpdated();
}

void DideDorAppLifeCycleIntegration::stop() {
    didFinishLaunchingToken_.reset();
    didBecomeActiveToken_.reset();
    didEnterBackgroundToken_.reset();
}

void DideDorAppLifeCycleIntegration::captureAppInstalledOrUpdated() {
    const auto [sdk, config] = liveSdk(dideDor_);
    // The SDK is tested first so that a call without one does not use up the process's single
    // check. A call with capture disabled does use it up.
    if (!sdk || didCheckInstallOrUpdate.exchange(true)) {
        return;
    }
    if (!config->captureApplicationLifecycleEvents) {
        debugLog(
            "Skipping Application Installed/Application Updated event - captureApplicationLifecycleEvents is "
            "disabled in configuration");
        return;
    }
    send(*sdk, checkInstallOrUpdate(DideDorAppVersionStore(), DideDorAppVersion::current()));
}

void DideDorAppLifeCycleIntegration::captureAppOpened() {
    if (const auto [sdk, config] = liveSdk(dideDor_); sdk) {
        // Without a live SDK this is not reached, so the activation leaves the flags as they were.
        send(*sdk,
             state_.becameActive(config->captureApplicationLifecycleEvents, DideDorAppVersion::current()));
    }
}

void DideDorAppLifeCycleIntegration::captureAppBackgrounded() {
    if (const auto [sdk, config] = liveSdk(dideDor_); sdk) {
        send(*sdk, state_.enteredBackground(config->captureApplicationLifecycleEvents));
    }
}

}  // namespace didedor
