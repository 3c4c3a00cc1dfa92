// The SDK's own events that do not pass through capture(): "$identify", "$groupidentify",
// "$create_alias".
#include "DideDor/core/utilities.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

// Assembles, builds and queues events directly. Identity and properties are put together first,
// then buildEvent() may yield nothing, in which case false is returned and neither the queue nor
// onEventCaptured sees the event. Otherwise queueEvent() hands it to the queue and then to the
// listeners. alias() takes this path after its own checks.
bool DideDorSDK::sendOwnEvent(const Components& components, const std::string& event,
                              std::optional<std::string> distinctId, const nlohmann::json& properties,
                              const PersonPropertyUpdates& person) {
    EventIdentityAndProperties assembled = buildEventProperties(
        propertySources(components), std::move(distinctId), properties, true, std::nullopt, person);
    std::optional<DideDorEvent> built =
        buildEvent(event, std::move(assembled.distinctId), std::move(assembled.properties),
                   std::chrono::system_clock::now());
    if (!built) {
        return false;
    }
    queueEvent(components, std::move(*built));
    return true;
}

void DideDorSDK::queueEvent(const Components& components, DideDorEvent event,
                            std::optional<size_t> approximateBytes) {
    // One immutable copy serves both the queue and the listeners, so neither can change what the
    // other sees.
    const auto shared = std::make_shared<const DideDorEvent>(std::move(event));
    if (approximateBytes) {
        components.queue->add(shared, *approximateBytes);
    } else {
        components.queue->add(shared);
    }
    onEventCaptured.invoke(*shared);
}

void DideDorSDK::alias(const std::string& alias) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    // The service would link the person to an empty id; nothing to record.
    if (isBlank(alias)) {
        debugLog("alias call not allowed, alias is blank.");
        return;
    }
    // Comes before the event is built, because it also turns person processing on; with `never`
    // the alias is refused here.
    if (!requirePersonProcessing(*components, "alias(_:)")) {
        return;
    }
    sendOwnEvent(*components, std::string(rawValue(CoreEventName::createAlias)), std::nullopt,
                 {{"alias", alias}}, {});
}

}  // namespace didedor
