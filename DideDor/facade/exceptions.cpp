// Handled exceptions and crashes read back as "$exception" events.
#include "DideDor/errors/exception_properties.h"
#include "DideDor/errors/handled_errors.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {
namespace {

// The functions below recognise an exception event by exact comparison with this name.
constexpr char kExceptionEvent[] = "$exception";

}  // namespace

// Not inlined, so that the return address is the one into the code that called the SDK, however
// the SDK is linked: every frame above it is the SDK's own.
__attribute__((noinline)) void DideDorSDK::captureException(const std::exception_ptr& exception,
                                                            const std::optional<nlohmann::json>& properties) {
    // Read here and not in a helper: there, level 0 would be the address back into this function
    // instead of the one in the application.
    const auto callerAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const auto components = gate();
    if (!components) {
        return;
    }
    captureExceptionList(buildExceptionList(exception, true, "generic",
                                            *components->config->errorTrackingConfig, callerAddress),
                         properties);
}

// Takes the same path as the overload above but reads its own return address. Forwarding to a
// shared function that read it would yield an address inside the SDK.
__attribute__((noinline)) void DideDorSDK::captureException(const std::error_code& error,
                                                            const std::optional<nlohmann::json>& properties) {
    const auto callerAddress = reinterpret_cast<uintptr_t>(__builtin_return_address(0));
    const auto components = gate();
    if (!components) {
        return;
    }
    captureExceptionList(
        buildExceptionList(error, true, "generic", *components->config->errorTrackingConfig, callerAddress),
        properties);
}

// The common end of both overloads. The caller's properties are written last and replace what is
// already there: {"$exception_level": "warning"} is captured as "warning", not "error". Properties
// that are not an object are passed over and the exception is still captured.
void DideDorSDK::captureExceptionList(const nlohmann::json& exceptionList,
                                      const std::optional<nlohmann::json>& properties) {
    nlohmann::json eventProperties = {{"$exception_level", "error"}};
    attachExceptionList(exceptionList, eventProperties);
    if (properties && properties->is_object()) {
        for (const auto& [key, value] : properties->items()) {
            eventProperties[key] = value;
        }
    }
    capture(kExceptionEvent, eventProperties);
}

bool DideDorSDK::isIgnoredException(const Components& components, const std::string& event,
                                    const nlohmann::json& properties) const {
    const std::vector<std::string>& ignored = components.config->errorTrackingConfig->ignoredExceptionTypes;
    // The properties are examined only for an "$exception" event and a non-empty ignore list; with
    // an empty list nothing is ignored.
    if (event != kExceptionEvent || ignored.empty() || !isExceptionTypeIgnored(properties, ignored)) {
        return false;
    }
    debugLog("$exception skipped: exception type is in errorTrackingConfig.ignoredExceptionTypes");
    return true;
}

bool DideDorSDK::isExceptionEvent(const std::string& event) {
    return event == kExceptionEvent;
}

void DideDorSDK::attachExceptionSteps(const std::string& event, nlohmann::json& properties) const {
    // The test is for the key, not its value, so steps the event already carries are never
    // replaced, even if they are null.
    if (event != kExceptionEvent || properties.contains("$exception_steps")) {
        return;
    }
    if (std::optional<std::vector<nlohmann::json>> steps = exceptionStepsSnapshot()) {
        properties["$exception_steps"] = std::move(*steps);
    }
}

// Sends an exception whose properties are already complete, under the user and time its caller
// gives. It builds and queues the event directly instead of going through capture().
void DideDorSDK::captureCrashEvent(nlohmann::json properties, std::optional<std::string> distinctId,
                                   std::optional<std::chrono::system_clock::time_point> timestamp) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    // The fallback is the user stored now, who may differ from the one at the time of the crash; a
    // caller that knows the earlier user has to pass the id. A missing timestamp likewise becomes
    // the present time.
    const std::string eventDistinctId =
        distinctId ? *distinctId : components->storageManager->getDistinctId();
    std::optional<DideDorEvent> built = buildEvent(kExceptionEvent, eventDistinctId, std::move(properties),
                                                   timestamp.value_or(std::chrono::system_clock::now()));
    if (!built) {
        return;
    }
    queueEvent(*components, std::move(*built));
}

}  // namespace didedor
