// The trail of steps the application recorded before something went wrong, bounded by the
// bytes of their JSON, and the crash-time copy of it that every crash report carries.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/transport/bounded_json.h"

namespace didedor {

// The deepest a step's property may nest and still be read back from the "$exception" event that
// carries the steps: it lies one container further down than an event's own properties (in the
// list of steps, in its step).
inline constexpr size_t kMaxExceptionStepPropertyDepth = kMaxPropertyDepth - 1;

class DideDorExceptionStepsBuffer {
public:
    using StepsChanged = std::function<void(const std::vector<nlohmann::json>& steps)>;

    // A negative budget is 0, which refuses every step.
    DideDorExceptionStepsBuffer(int64_t maxBytes, StepsChanged onStepsChanged);

    // Stores a step with a non-empty text "$message" and a text or number "$timestamp" whose
    // compact JSON fits the budget (a property nested deeper than kMaxExceptionStepPropertyDepth
    // is dropped from it first, with the line of other refused properties), evicting the oldest
    // steps until all fit. Subscribers hear of every change in the order the changes happened;
    // they may read snapshot() but must not add to or close this buffer.
    bool add(const nlohmann::json& step);
    std::vector<nlohmann::json> snapshot() const;
    // Empties the buffer for good; later adds return false.
    void close();

private:
    struct Entry {
        nlohmann::json step;
        int64_t bytes = 0;
    };

    std::vector<nlohmann::json> stepsLocked() const;

    mutable std::mutex lock_;  // guards entries_, totalBytes_ and closed_
    std::deque<Entry> entries_;
    int64_t totalBytes_ = 0;
    const int64_t maxBytes_;
    const StepsChanged onStepsChanged_;
    std::mutex notifyLock_;  // taken before lock_; keeps notifications in the changes' order
    bool closed_ = false;
};

// Keeps the crash reporter's custom data equal to {the SDK's event context..., "$exception_steps":
// the steps}, rewritten whole on every change of either half.
class DideDorCrashCustomDataWriter {
public:
    explicit DideDorCrashCustomDataWriter(std::function<void(const std::string& bytes)> write);

    void updateContext(nlohmann::json context);
    void updateSteps(std::vector<nlohmann::json> steps);

private:
    void writeCustomDataLocked();

    std::mutex lock_;
    const std::function<void(const std::string&)> write_;
    nlohmann::json context_ = nlohmann::json::object();
    std::vector<nlohmann::json> steps_;
};

}  // namespace didedor
