#include "DideDor/facade/didedor_sdk.h"

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/core/notification_center.h"
#include "DideDor/facade/project_tokens.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/integrations/integration.h"
#include "DideDor/logs/logger.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/libcurl_library.h"
#include "DideDor/transport/library_name.h"

namespace didedor {
namespace {

constexpr std::string_view kNotSetUp =
    "DideDor method was called without `setup` being complete. Call wil be ignored.";

}  // namespace

const std::shared_ptr<DideDorSDK>& DideDorSDK::shared() {
    static const std::shared_ptr<DideDorSDK> instance =
        std::make_shared<DideDorSDK>(DideDorSessionManager::shared());
    return instance;
}

std::shared_ptr<DideDorSDK> DideDorSDK::with(std::shared_ptr<DideDorConfig> config, ApiFactory makeApi) {
    auto instance = std::make_shared<DideDorSDK>();
    instance->setup(std::move(config), std::move(makeApi));
    return instance;
}

DideDorSDK::DideDorSDK(std::shared_ptr<DideDorSessionManager> sessionManager)
    : sessionManager_(std::move(sessionManager)) {}

DideDorSDK::~DideDorSDK() {
    if (components_) {
        stopQueues(*components_);
        stopReachability(*components_);
    }
    // This instance can no longer be named; with their owner gone the integrations let go of it.
    for (const auto& integration : installedIntegrations_) {
        integration->uninstall(nullptr);
    }
}

std::shared_ptr<const DideDorSDK::Components> DideDorSDK::gate() const {
    std::lock_guard lock(setupLock_);
    if (!components_) {
        debugLog(kNotSetUp);
    }
    return components_;
}

std::shared_ptr<const DideDorSDK::Components> DideDorSDK::sendingGate() const {
    auto components = gate();
    if (components && optOut_) {
        debugLog("DideDor is in OptOut state.");
        return nullptr;
    }
    return components;
}

void DideDorSDK::setup(std::shared_ptr<DideDorConfig> config, ApiFactory makeApi) {
    bool started = false;
    {
        std::lock_guard lock(setupLock_);
        started = setupLocked(std::move(config), makeApi);
    }
    // Posted once the lock is free, so an observer that calls the SDK at once does not wait on it.
    if (started) {
        DideDorNotificationCenter::defaultCenter().post(std::string(kDidStartNotification));
    }
}

bool DideDorSDK::setupLocked(std::shared_ptr<DideDorConfig> config, const ApiFactory& makeApi) {
    setDebugLogEnabled(config->debug);
    if (components_) {
        debugLog("Setup called despite already being setup!");
        return false;
    }
    if (config->projectToken().empty()) {
        debugLog("DideDor SDK will be disabled because projectToken or apiKey is empty.");
        return false;
    }
    // Every client the SDK makes sends through libcurl, opened here on the host's set-up thread.
    if (libcurl() == nullptr) {
        debugLog("DideDor SDK will be disabled because it cannot send without libcurl: " + libcurlError());
        return false;
    }
    // Data meant for one host goes to another: the host application must be able to tell.
    if (const auto& unreadable = config->unreadableHost()) {
        debugLog("Warning: the host \"" + *unreadable +
                 "\" cannot be read as a URL; events go to the default host " + config->host() + " instead.");
    }
    const std::string token = config->projectToken();
    if (!claimProjectToken(token)) {
        debugLog("Project token: " + token + " already has a DideDor instance.");
    }
    auto components = makeComponents(std::move(config), makeApi);
    if (!components) {
        releaseProjectToken(token);
        return false;
    }
    components_ = std::move(components);
    sessionManager_->setup(ApplicationLifecyclePublisher::shared());
    sessionManager_->startSession();
    setLogger(std::make_shared<DideDorLogger>(weak_from_this()));
    sessionIdChangedToken_ =
        sessionManager_->onSessionIdChanged.subscribe([weakSelf = weak_from_this()](const DideDorNoPayload&) {
            if (auto self = weakSelf.lock()) {
                self->notifyEventContextChanged();
            }
        });
    applyBootstrapIdentity(*components_);
    if (!optOut_) {
        installIntegrations();
    }
    // After the integrations: error tracking's writer of the crash custom data hears the context.
    startErrorTracking();
    if (!components_->config->disableFlushOnBackgroundForTesting) {
        didEnterBackgroundToken_ = ApplicationLifecyclePublisher::shared().onDidEnterBackground.subscribe(
            [weakSelf = weak_from_this()](const DideDorNoPayload&) {
                if (auto self = weakSelf.lock()) {
                    self->flush();
                }
            });
    }
    return true;
}

void DideDorSDK::close() {
    std::lock_guard lock(setupLock_);
    if (!components_) {
        debugLog(kNotSetUp);
        return;
    }
    const std::shared_ptr<const Components> closing = std::move(components_);
    components_.reset();
    sessionIdChangedToken_.reset();
    releaseProjectToken(closing->config->projectToken());
    stopQueues(*closing);
    stopErrorTracking();
    // The manager stays in the closed configuration: the remote configuration may still read it
    // there on its own queue, and a configuration is not changed after set-up.
    closing->storageManager->reset(closing->config->reuseAnonymousId, false);
    stopReachability(*closing);
    closing->context->unregisterNotifications();
    if (!wrapperManagesSessions()) {
        sessionManager_->setSessionId(std::nullopt, std::nullopt,
                                      DideDorSessionManager::SessionIdChangeReason::sessionEnd);
    }
    didEnterBackgroundToken_.reset();
    flagCallReported_.clear();
    setLogger(nullptr);
    setDebugLogEnabled(false);
    uninstallIntegrations();
    clearLastScreenName();
}

void DideDorSDK::debug(bool enabled) {
    if (gate()) {
        setDebugLogEnabled(enabled);
    }
}

void DideDorSDK::flush() {
    const auto components = gate();
    if (!components) {
        return;
    }
    if (components->queue->canFlush()) {
        components->queue->flush();
    }
    // It holds its flush back itself while replay events are being buffered.
    components->replayQueue->flush();
    if (components->logsQueue->canFlush()) {
        components->logsQueue->flush();
    }
}

bool DideDorSDK::isOptOut() const {
    return !gate() || optOut_;
}

}  // namespace didedor
