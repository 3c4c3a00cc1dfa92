// Who the events of DideDorSDK belong to: the identity getters, identify, reset and the
// person-processing rule. Identity changes are decided and applied under one lock, so of two
// racing identify calls only one switches the user; events are sent after it is released.
#include "DideDor/core/utilities.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"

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

bool DideDorSDK::isPersonProcessing(const Components& components, bool identified) {
    switch (components.config->personProfiles) {
        case DideDorPersonProfiles::never:
            return false;
        case DideDorPersonProfiles::always:
            return true;
        case DideDorPersonProfiles::identifiedOnly:
            return identified || components.storageManager->isPersonProcessing();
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

namespace {

enum class IdentifyDecision { alreadyIdentified, setPersonProperties, switchIdentity };

IdentifyDecision decideIdentify(const std::string& current, const std::string& requested, bool identified,
                                bool withPersonProperties) {
    if (current == requested) {
        return withPersonProperties ? IdentifyDecision::setPersonProperties
                                    : IdentifyDecision::alreadyIdentified;
    }
    // Switching from one known user to another takes reset() first.
    return identified ? IdentifyDecision::alreadyIdentified : IdentifyDecision::switchIdentity;
}

}  // namespace

void DideDorSDK::identify(const std::string& distinctId) {
    identify(distinctId, nlohmann::json::object(), nlohmann::json::object());
}

void DideDorSDK::identify(const std::string& distinctId, const nlohmann::json& userProperties,
                          const nlohmann::json& userPropertiesSetOnce) {
    const auto components = gate();
    if (!components) {
        return;
    }
    // An id the storage cannot keep (not UTF-8, or too long to read back) would leave the user
    // identified without a stored id after a restart.
    if (distinctId.empty() || !components->storage->canStore(StorageKey::distinctId, distinctId)) {
        debugLog("identify call not allowed, distinctId is invalid: " +
                 excerptForLog(distinctId, kKeyBytesInLog));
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
    std::string previous;
    IdentifyDecision decision;
    {
        std::lock_guard lock(identityLock_);
        if (!identity.storedIdentityReadable()) {
            debugLog("identify call not allowed, the stored identity cannot be read now.");
            return;
        }
        const DideDorIdentity current = identity.identity();
        previous = current.distinctId;
        decision = decideIdentify(previous, distinctId, current.isIdentified,
                                  !userProperties.empty() || !userPropertiesSetOnce.empty());
        if (decision == IdentifyDecision::switchIdentity) {
            std::optional<std::string> anonymousId;
            if (!components->config->reuseAnonymousId) {
                anonymousId = previous;
                properties["$anon_distinct_id"] = previous;
            }
            identity.setIdentifiedUser(distinctId, anonymousId);
        }
    }
    if (decision == IdentifyDecision::alreadyIdentified) {
        debugLog("already identified with id: " + previous);
        return;
    }
    if (decision == IdentifyDecision::setPersonProperties) {
        sendSetEvent(
            *components, distinctId, userProperties, userPropertiesSetOnce,
            "A duplicate identify call was made with the same properties. The $set event has been ignored.");
        return;
    }
    const PersonPropertyUpdates person{
        sanitizeDictionary(userProperties), sanitizeDictionary(userPropertiesSetOnce), {}};
    if (sendOwnEvent(*components, std::string(rawValue(CoreEventName::identify)), distinctId, properties,
                     person)) {
        setPersonPropertiesForFlagsIfNeeded(*components, userProperties, userPropertiesSetOnce);
    }
    // Also when before-send dropped "$identify": the user changed all the same, and flags and the
    // event context must follow the new identity.
    components->remoteConfig->reloadFeatureFlags();
    notifyEventContextChanged();
}

void DideDorSDK::reset() {
    const auto components = gate();
    if (!components) {
        return;
    }
    {
        std::lock_guard lock(identityLock_);
        components->storage->reset(components->config->reuseAnonymousId);
        components->storageManager->startOver(components->config->reuseAnonymousId);
    }
    flagCallReported_.clear();
    // Only the session id: the lifecycle subscriptions stay, because set-up does not run again
    // and the session must keep following the application.
    sessionManager_->resetSession();
    clearLastScreenName();
    components->remoteConfig->reset();
    components->remoteConfig->reloadFeatureFlags();
    notifyEventContextChanged();
}

}  // namespace didedor
