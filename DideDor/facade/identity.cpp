// Who the events of DideDorSDK belong to: the identity getters, identify, reset and the
// person-processing rule.
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

std::string DideDorSDK::getDistinctId() {
    const auto components = gate();
    return components ? components->storageManager->getDistinctId() : std::string();
}

std::string DideDorSDK::getAnonymousId() {
    const auto components = gate();
    return components ? components->storageManager->getAnonymousId() : std::string();
}

std::string DideDorSDK::getDeviceId() {
    const auto components = gate();
    return components ? components->storageManager->getDeviceId() : std::string();
}

bool DideDorSDK::isPersonProcessing(const Components& components) {
    switch (components.config->personProfiles) {
        case DideDorPersonProfiles::never:
            return false;
        case DideDorPersonProfiles::always:
            return true;
        case DideDorPersonProfiles::identifiedOnly:
            return components.storageManager->isIdentified() ||
                   components.storageManager->isPersonProcessing();
    }
    return false;
}

bool DideDorSDK::requirePersonProcessing(const Components& components, std::string_view caller) {
    if (components.config->personProfiles == DideDorPersonProfiles::never) {
        debugLog(std::string(caller) +
                 " was called, but `personProfiles` is set to `never`. This call will be ignored.");
        return false;
    }
    components.storageManager->setPersonProcessing(true);
    return true;
}

void DideDorSDK::identify(const std::string& distinctId) {
    const auto components = gate();
    if (!components) {
        return;
    }
    if (distinctId.empty()) {
        debugLog("identify call not allowed, distinctId is invalid: " + distinctId);
        return;
    }
    if (optOut_) {
        debugLog("DideDor is in OptOut state.");
        return;
    }
    if (!requirePersonProcessing(*components, "identify(_:userProperties:userPropertiesSetOnce:)")) {
        return;
    }
    DideDorStorageManager& identity = *components->storageManager;
    nlohmann::json properties = {{"distinct_id", distinctId}};
    {
        std::lock_guard lock(identityLock_);
        const std::string previous = identity.getDistinctId();
        if (previous == distinctId || identity.isIdentified()) {
            debugLog("already identified with id: " + previous);
            return;
        }
        if (!components->config->reuseAnonymousId) {
            identity.setAnonymousId(previous);
            properties["$anon_distinct_id"] = previous;
        }
        identity.setDistinctId(distinctId);
        identity.setIdentified(true);
    }
    const EventPropertySources sources{components->context.get(), components->storage.get(), &identity,
                                       sessionManager_.get(), isPersonProcessing(*components)};
    nlohmann::json assembled = buildEventProperties(sources, distinctId, properties, true, std::nullopt);
    std::optional<DideDorEvent> event = buildEvent(std::string(rawValue(CoreEventName::identify)), distinctId,
                                                   std::move(assembled), std::chrono::system_clock::now());
    if (!event) {
        return;
    }
    components->queue->add(*event);
    onEventCaptured.invoke(*event);
    components->remoteConfig->reloadFeatureFlags();
}

void DideDorSDK::reset() {
    const auto components = gate();
    if (!components) {
        return;
    }
    {
        std::lock_guard lock(identityLock_);
        components->storage->reset(components->config->reuseAnonymousId);
        components->storageManager->reset(components->config->reuseAnonymousId, false);
    }
    // Only the session id: the lifecycle subscriptions stay, because set-up does not run again
    // and the session must keep following the application.
    sessionManager_->resetSession();
    clearLastScreenName();
    components->remoteConfig->reset();
    components->remoteConfig->reloadFeatureFlags();
}

}  // namespace didedor
