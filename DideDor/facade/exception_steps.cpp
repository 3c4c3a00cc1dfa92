// Exception steps on the facade, and error tracking's start at set-up and opt-in.
#include <algorithm>

#include "DideDor/errors/exception_steps.h"
#include "DideDor/errors/report_text.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/sdk_components.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/api_dates.h"

namespace didedor {
namespace {

// The step writes these two keys itself. The match is exact, so "$Message" would pass as an
// ordinary property.
constexpr std::string_view kReservedStepKeys[] = {"$message", "$timestamp"};

bool isReservedStepKey(const std::string& key) {
    return std::find(std::begin(kReservedStepKeys), std::end(kReservedStepKeys), key) !=
           std::end(kReservedStepKeys);
}

}  // namespace

// Records one step for a later exception event. Every refusal returns without an error to the
// caller: a closed gate, steps disabled, an empty message, or no buffer.
void DideDorSDK::addExceptionStep(const std::string& message, const nlohmann::json& properties) {
    const auto components = sendingGate();
    if (!components) {
        return;
    }
    if (!components->config->errorTrackingConfig->exceptionSteps.enabled) {
        debugLog("addExceptionStep called but exception steps are disabled, ignoring");
        return;
    }
    if (message.empty()) {
        debugLog("addExceptionStep called with an empty message, ignoring");
        return;
    }
    // The pointer is copied under the lock and used after it. The copy keeps the buffer alive if
    // stopErrorTracking() takes the member away meanwhile, and add() runs without this lock held.
    std::shared_ptr<DideDorExceptionStepsBuffer> buffer;
    {
        std::lock_guard lock(exceptionStepsBufferLock_);
        buffer = exceptionStepsBuffer_;
    }
    if (!buffer) {
        return;
    }
    nlohmann::json step = nlohmann::json::object();
    // Properties that are not an object add nothing, but the step is still kept. With message
    // "tap", {"a": 1, "$message": "x"} becomes "a": 1, "$message": "tap" and the timestamp.
    if (properties.is_object()) {
        for (const auto& [key, value] : properties.items()) {
            if (isReservedStepKey(key)) {
                debugLog("addExceptionStep: reserved key " + key + " in properties is ignored");
            } else {
                step[key] = value;
            }
        }
    }
    // A message in another encoding is still a step worth keeping.
    step["$message"] = repairedUtf8(message);
    step["$timestamp"] = toISO8601String(std::chrono::system_clock::now());
    buffer->add(step);
}

// A second call leaves the existing buffer and its steps in place.
void DideDorSDK::startExceptionSteps() {
    // The configuration is read before the buffer's lock is taken: set-up holds the set-up lock
    // while it takes the buffer's, so the buffer's lock never waits for the set-up lock.
    const auto components = gate();
    if (!components) {
        return;
    }
    const int64_t maxBytes = components->config->errorTrackingConfig->exceptionSteps.maxBytes;
    std::lock_guard lock(exceptionStepsBufferLock_);
    if (exceptionStepsBuffer_) {
        return;
    }
    // The SDK owns the buffer and the buffer owns this callback, so a strong pointer here would
    // form a cycle and neither would be freed. Once the SDK is gone the callback does nothing.
    exceptionStepsBuffer_ = std::make_shared<DideDorExceptionStepsBuffer>(
        maxBytes, [weakSelf = weak_from_this()](const std::vector<nlohmann::json>& steps) {
            if (auto self = weakSelf.lock()) {
                self->onExceptionStepsChanged.invoke(steps);
            }
        });
}

// An empty list is returned as no value, so attachExceptionSteps() adds no key when there is
// nothing to tell.
std::optional<std::vector<nlohmann::json>> DideDorSDK::exceptionStepsSnapshot() const {
    const auto components = gate();
    if (!components || !components->config->errorTrackingConfig->exceptionSteps.enabled) {
        return std::nullopt;
    }
    std::shared_ptr<DideDorExceptionStepsBuffer> buffer;
    {
        std::lock_guard lock(exceptionStepsBufferLock_);
        buffer = exceptionStepsBuffer_;
    }
    std::vector<nlohmann::json> steps = buffer ? buffer->snapshot() : std::vector<nlohmann::json>{};
    if (steps.empty()) {
        return std::nullopt;
    }
    return steps;
}

void DideDorSDK::publishExceptionSteps() {
    std::shared_ptr<DideDorExceptionStepsBuffer> buffer;
    {
        std::lock_guard lock(exceptionStepsBufferLock_);
        buffer = exceptionStepsBuffer_;
    }
    if (!buffer) {
        return;
    }
    if (std::vector<nlohmann::json> steps = buffer->snapshot(); !steps.empty()) {
        onExceptionStepsChanged.invoke(std::move(steps));
    }
}

void DideDorSDK::startErrorTracking() {
    // The set-up lock comes first and the buffer's lock is taken inside it. The buffer must exist
    // before publishExceptionSteps(), which returns at once without one.
    std::lock_guard lock(setupLock_);
    if (!components_ || optOut_) {
        return;
    }
    startExceptionSteps();
    notifyEventContextChanged();
    publishExceptionSteps();
}

void DideDorSDK::stopErrorTracking() {
    std::shared_ptr<DideDorExceptionStepsBuffer> buffer;
    {
        std::lock_guard lock(exceptionStepsBufferLock_);
        // The move leaves the member null, so later steps are dropped and startExceptionSteps()
        // can create a fresh buffer. close() runs once the lock is released.
        buffer = std::move(exceptionStepsBuffer_);
    }
    if (buffer) {
        buffer->close();
    }
}

}  // namespace didedor
