/*
 * Turns view appearances, opened URLs and continued activities into calls on a capture target. The
 * capture functions only build a value holding the name, properties and target; nothing is sent
 * until the host calls that value's reporting method. Without any target, the reports are dropped.
 */
#include "DideDor/integrations/view_capture.h"

#include <utility>

#include "DideDor/platform/debug_log.h"

namespace didedor {

void DideDorViewAppearanceCapture::viewAppeared(
    const std::shared_ptr<DideDorViewCaptureTarget>& sharedInstance) const {
    // The shared instance is looked at on each appearance, so a capture built before it existed
    // can still report later.
    const auto& sdk = dideDor ? dideDor : sharedInstance;
    if (!sdk) {
        return;
    }
    if (screenEvent) {
        sdk->screen(viewEventName, properties);
    } else {
        sdk->capture(viewEventName, properties);
    }
}

DideDorViewAppearanceCapture captureScreenOnAppear(std::string_view viewTypeName,
                                                   std::optional<std::string> name,
                                                   std::optional<nlohmann::json> properties,
                                                   std::shared_ptr<DideDorViewCaptureTarget> dideDor) {
    // A given name is used as it is, even when empty; only an absent one falls back to the type
    // name.
    std::string screen = name ? std::move(*name) : unqualifiedTypeName(viewTypeName);
    return {std::move(screen), true, std::move(properties), std::move(dideDor)};
}

DideDorViewAppearanceCapture captureEventOnAppear(std::string event, std::optional<nlohmann::json> properties,
                                                  std::shared_ptr<DideDorViewCaptureTarget> dideDor) {
    return {std::move(event), false, std::move(properties), std::move(dideDor)};
}

std::string unqualifiedTypeName(std::string_view typeName) {
    // Separators are searched only before the first angle bracket, but the result is cut from the
    // full name, so "app::ui.Home<my::Row>" gives "Home<my::Row>".
    const auto ownName = typeName.substr(0, typeName.find('<'));
    const auto lastDot = ownName.rfind('.');
    const auto lastColons = ownName.rfind("::");
    size_t start = 0;
    if (lastDot != std::string_view::npos) {
        start = lastDot + 1;
    }
    // The separator that ends later wins: in "app::ui.Home" the colons give 5 and the dot gives 8,
    // so the name starts at 8.
    if (lastColons != std::string_view::npos && lastColons + 2 > start) {
        start = lastColons + 2;
    }
    return std::string(typeName.substr(start));
}

nlohmann::json deepLinkOpenedProperties(std::string_view absoluteUrl) {
    return {{"url", absoluteUrl}};
}

void DideDorDeepLinkListener::urlOpened(std::string_view absoluteUrl) const {
    if (!didedor) {
        return;
    }
    if (!didedor->isSetUp()) {
        debugLog("DideDor method was called without `setup` being complete. Call wil be ignored.");
        return;
    }
    didedor->capture(kDeepLinkOpenedEvent, deepLinkOpenedProperties(absoluteUrl));
}

void DideDorDeepLinkListener::activityContinued(const DideDorUserActivity& activity) const {
    if (didedor) {
        didedor->captureDeepLink(activity);
    }
}

DideDorDeepLinkListener captureDeepLinks(std::shared_ptr<DideDorViewCaptureTarget> dideDor,
                                         const std::shared_ptr<DideDorViewCaptureTarget>& sharedInstance) {
    // The choice is made once, here: a listener built while both are null stays without a target.
    return {dideDor ? std::move(dideDor) : sharedInstance};
}

}  // namespace didedor
