// What every event of DideDorSDK carries at the moment, and the listeners told when it changes.
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

std::shared_ptr<const DideDorSDK::Components> DideDorSDK::gateOptedIn() const {
    auto components = gate();
    if (components && optOut_) {
        debugLog("DideDor is in OptOut state.");
        return nullptr;
    }
    return components;
}

EventPropertySources DideDorSDK::propertySources(const Components& components) const {
    return {components.context.get(), components.storage.get(), components.storageManager.get(),
            sessionManager_.get(), isPersonProcessing(components)};
}

void DideDorSDK::notifyEventContextChanged() {
    const auto components = gate();
    if (!components) {
        return;
    }
    const std::string distinctId = components->storageManager->getDistinctId();
    // Telling listeners about the context is no session activity: the session is only read, so
    // this neither starts nor rotates one.
    EventPropertySources sources = propertySources(*components);
    sources.sessionManager = nullptr;
    nlohmann::json session = nlohmann::json::object();
    if (const auto sessionId = sessionManager_->getSessionId(std::chrono::system_clock::now(), true)) {
        session["$session_id"] = *sessionId;
    }
    onEventContextChanged.invoke(
        {{"distinct_id", distinctId},
         {"event_properties", buildEventProperties(sources, distinctId, session, true, std::nullopt)}});
}

}  // namespace didedor
