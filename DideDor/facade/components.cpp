// What one set-up of DideDorSDK builds, in the order later components need earlier ones, and how
// close() and release stop it again.
#include "DideDor/core/executor.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/logs/logs_endpoint.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/library_name.h"
#include "DideDor/transport/queue_endpoints.h"

namespace didedor {

// Builds the record that setupLocked publishes as components_, with the set-up lock held, and
// stops its parts again. Storage comes first, because a null result ends set-up before the
// configuration is changed; reachability precedes the context and the queues, which take it. The
// opt-out state is settled before the queues start, and they start last. close() and the
// destructor call stopQueues before stopReachability.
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
    // A manager already in the configuration is kept, so setting up again with the same
    // configuration object, where close() leaves it, reuses the earlier one instead of making one
    // for the storage just opened.
    if (!config->storageManager) {
        config->storageManager = std::make_shared<DideDorStorageManager>(components->storage, *config);
    }
    components->storageManager = config->storageManager;
    components->storageManager->getDeviceId();
    components->reachability =
        Reachability::create(Reachability::hostOfUrl(config->host()), DideDorMainQueue::shared().executor());
    // Held weakly because this instance owns the components: a strong reference kept in the
    // callback would stop the instance from being destroyed. Once it is gone the size reads as
    // unknown.
    components->context = std::make_shared<DideDorContext>(
        components->reachability, [weakSelf = weak_from_this()]() -> std::optional<DideDorScreenSize> {
            const auto self = weakSelf.lock();
            return self ? self->hostScreenSize() : std::nullopt;
        });
    components->context->registerNotifications();
    // A size the host gave before this set-up.
    components->context->onShouldUpdateScreenSize();
    // Both callbacks hold weak references and may outlive their targets: without the context the
    // person properties are an empty object, without the instance the flag call goes unreported.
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
        // The resolved choice goes to both the configuration and optOut_, under the lock.
        // setupLocked reads optOut_ afterwards to decide on the bootstrap identity and the
        // integrations.
        std::lock_guard lock(optOutLock_);
        config->optOut = components->storage->resolvedOptOut(config->optOut);
        optOut_ = config->optOut;
    }
    startQueues(*components, api);
    return components;
}

void DideDorSDK::startQueues(Components& components, const std::shared_ptr<DideDorApi>& api) {
    const DideDorConfig& config = *components.config;
    const DideDorStorage& storage = *components.storage;
    components.queue = std::make_shared<DideDorQueue<DideDorEvent>>(config, storage, components.reachability,
                                                                    eventsEndpoint(api));
    components.replayQueue = std::make_shared<DideDorReplayQueue>(
        std::make_unique<DideDorQueue<DideDorEvent>>(config, storage, components.reachability,
                                                     replayEndpoint(api)),
        storage.url(StorageKey::replayBufferQueue));
    // The resource attributes are computed once here, so config.logs must be set by now.
    components.logsQueue = std::make_shared<DideDorQueue<DideDorLogRecord>>(
        config, storage, components.reachability,
        logsEndpoint(api, buildLogsResourceAttributes(*config.logs), std::string(kLibraryVersion)));

    // All three queues exist before the first one starts.
    components.queue->start(config.disableReachabilityForTesting, config.disableQueueTimerForTesting);
    components.replayQueue->innerQueue().start(config.disableReachabilityForTesting,
                                               config.disableQueueTimerForTesting);
    components.logsQueue->start(config.disableReachabilityForTesting, config.disableQueueTimerForTesting);
}

// Takes the record as an argument because close() has already emptied components_ by the time it
// calls this.
void DideDorSDK::stopQueues(const Components& components) {
    components.queue->stop();
    components.replayQueue->innerQueue().stop();
    components.logsQueue->stop();
}

void DideDorSDK::stopReachability(const Components& components) {
    components.reachability->stopNotifier();
}

}  // namespace didedor
