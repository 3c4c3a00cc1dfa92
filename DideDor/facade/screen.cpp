// The "$screen" event of DideDorSDK and the last screen name it remembers.
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/integrations/screen_name.h"
#include "DideDor/integrations/screen_view_publisher.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

// Turns a title into a screen name, remembers it under lastScreenLock_ and sends it as an event. A
// title that yields no name ends the call before anything changes. Screen-view listeners hear of
// each event that was queued, repeats included, but the context change is announced only for a new
// name.
void DideDorSDK::screen(const std::string& title, const nlohmann::json& properties) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    const std::optional<std::string> name = screenName(title);
    if (!name) {
        return;
    }
    bool isNewScreen = false;
    {
        std::lock_guard lock(lastScreenLock_);
        // Also true for the first screen, as an empty optional differs from any name.
        isNewScreen = lastScreenName_ != name;
        lastScreenName_ = name;
    }
    nlohmann::json screenProperties = {{"$screen_name", *name}};
    if (const auto sanitised = sanitizeDictionary(properties)) {
        for (const auto& [key, value] : sanitised->items()) {
            // The caller's value wins, even for "$screen_name"; the remembered and published name
            // stays the one from the title.
            screenProperties[key] = value;
        }
    }
    if (!sendOwnEvent(*components, std::string(rawValue(CoreEventName::screen)), std::nullopt,
                      screenProperties, {})) {
        return;
    }
    ApplicationScreenViewPublisher::processWide().onScreenView().invoke(*name);
    if (isNewScreen) {
        notifyEventContextChanged();
    }
}

void DideDorSDK::clearLastScreenName() {
    std::lock_guard lock(lastScreenLock_);
    lastScreenName_.reset();
}

}  // namespace didedor
