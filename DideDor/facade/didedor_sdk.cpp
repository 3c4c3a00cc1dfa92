#include "DideDor/facade/didedor_sdk.h"

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/facade/project_tokens.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/integrations/integration.h"
#include "DideDor/logs/logger.h"
#include "DideDor/logs/logs_endpoint.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/library_name.h"
#include "DideDor/transport/queue_endpoints.h"

namespace didedor {
namespace {

constexpr std::string_view kNotSetUp =
    "DideDor method was called without `setup` being complete. Call wil be ignored.";

}  // namespace

const std::shared_ptr<DideDorSDK>& DideDorSDK::shared() {
    static const std::shared_ptr<DideDorSDK> instance = std::make_shared<DideDorSDK>();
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
    }
    // This instance can no longer be named; with their owner gone the integrations let go of it.
    for (const auto& integration : installedIntegrations_) {
        integration->uninstall(nullptr);
    }
}

void DideDorSDK::stopQueues(const Components& components) {
    components.queue->stop();
    components.logsQueue->stop();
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
    std::lock_guard lock(setupLock_);
    setupLocked(std::move(config), makeApi);
}

void DideDorSDK::setupLocked(std::shared_ptr<DideDorConfig> config, const ApiFactory& makeApi) {
    setDebugLogEnabled(config->debug);
    if (components_) {
        debugLog("Setup called despite already being setup!");
        return;
    }
    if (config->projectToken().empty()) {
        debugLog("DideDor SDK will be disabled because projectToken or apiKey is empty.");
        return;
    }
    const std::string token = config->projectToken();
    if (!claimProjectToken(token)) {
        debugLog("Project token: " + token + " already has a DideDor instance.");
    }
    auto components = makeComponents(std::move(config), makeApi);
    if (!components) {
        releaseProjectToken(token);
        return;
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
}

std::shared_ptr<const DideDorSDK::Components> DideDorSDK::makeComponents(
    std::shared_ptr<DideDorConfig> config, const ApiFactory& makeApi) {
    auto components = std::make_shared<Components>();
    components->config = config;
    components->storage = DideDorStorage::open(*config);
    if (!components->storage) {
        debugLog("DideDor SDK will be disabled because the project token cannot name a folder.");
        return nullptr;
    }
    const std::shared_ptr<DideDorApi> api = makeApi ? makeApi(config) : std::make_shared<DideDorApi>(config);
    if (!config->storageManager) {
        config->storageManager = std::make_shared<DideDorStorageManager>(components->storage, *config);
    }
    components->storageManager = config->storageManager;
    components->storageManager->getDeviceId();
    components->context = std::make_shared<DideDorContext>(nullptr);
    components->context->registerNotifications();
    components->remoteConfig = DideDorRemoteConfig::create(
        config, components->storage, api,
        [weakContext = std::weak_ptr(components->context)] {
            auto context = weakContext.lock();
            return context ? context->thePersonPropertiesContext() : nlohmann::json::object();
        },
        [weakSelf = weak_from_this()](const std::string& key, const nlohmann::json& value) {
            if (auto self = weakSelf.lock()) {
                self->reportFeatureFlagCalled(key, value);
            }
        });
    {
        std::lock_guard lock(optOutLock_);
        config->optOut = components->storage->resolvedOptOut(config->optOut);
        optOut_ = config->optOut;
    }
    components->queue = std::make_shared<DideDorQueue<DideDorEvent>>(*config, *components->storage, nullptr,
                                                                     eventsEndpoint(api));
    components->queue->start(config->disableReachabilityForTesting, config->disableQueueTimerForTesting);
    components->logsQueue = std::make_shared<DideDorQueue<DideDorLogRecord>>(
        *config, *components->storage, nullptr,
        logsEndpoint(api, buildLogsResourceAttributes(*config->logs), std::string(kLibraryVersion)));
    components->logsQueue->start(config->disableReachabilityForTesting, config->disableQueueTimerForTesting);
    return components;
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
    closing->context->unregisterNotifications();
    if (libraryName() != kReactNativeLibraryName) {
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
    if (components->logsQueue->canFlush()) {
        components->logsQueue->flush();
    }
}

bool DideDorSDK::isOptOut() const {
    return !gate() || optOut_;
}

}  // namespace didedor
