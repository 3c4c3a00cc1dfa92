// What every event of DideDorSDK carries at the moment, and the listeners told when it changes.
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"

namespace didedor {

EventPropertySources DideDorSDK::propertySources(const Components& components, bool readOnlySession) {
    std::optional<std::string> lastScreenName;
    {
        std::lock_guard lock(lastScreenLock_);
        lastScreenName = lastScreenName_;
    }
    return EventPropertySources{
        .context = components.context.get(),
        .storage = components.storage.get(),
        .storageManager = components.storageManager.get(),
        .sessionManager = sessionManager_.get(),
        .remoteConfig = components.remoteConfig.get(),
        .shared = components.sharedProperties.get(),
        .processPersonProfile =
            [&components](bool identified) { return isPersonProcessing(components, identified); },
        .readOnlySession = readOnlySession,
        .lastScreenName = std::move(lastScreenName)};
}

void DideDorSDK::notifyEventContextChanged() {
    const auto components = gate();
    if (!components) {
        return;
    }
    // Read-only: announcing the context is no activity and must not start or rotate a session.
    EventIdentityAndProperties context = buildEventProperties(
        propertySources(*components, true), std::nullopt, nlohmann::json::object(), true, std::nullopt);
    onEventContextChanged.invoke({{"distinct_id", std::move(context.distinctId)},
                                  {"event_properties", std::move(context.properties)}});
}

void DideDorSDK::setScreenSize(std::optional<DideDorScreenSize> size) {
    {
        std::lock_guard lock(screenSizeLock_);
        screenSize_ = size;
    }
    // Quietly also before set-up: the size is kept for it.
    std::shared_ptr<const Components> components;
    {
        std::lock_guard lock(setupLock_);
        components = components_;
    }
    if (components) {
        components->context->onShouldUpdateScreenSize();
    }
}

std::optional<DideDorScreenSize> DideDorSDK::hostScreenSize() {
    std::lock_guard lock(screenSizeLock_);
    return screenSize_;
}

}  // namespace didedor
