/*
 * Keeps a byte-bounded trail of recorded steps, and builds the document that joins such steps with
 * an event context for a crash reporter. An added step is sanitized, checked and measured, then
 * appended while old ones are evicted, and the resulting list goes to the callback. Locks nest in
 * a fixed order: notifyLock_ before lock_ in the buffer, and the writer's own lock before the
 * shared hand-over lock.
 */
#include "DideDor/errors/exception_steps.h"

#include <algorithm>

#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {
namespace {

bool isStep(const nlohmann::json& step) {
    const auto message = step.find("$message");
    const auto timestamp = step.find("$timestamp");
    return message != step.end() && message->is_string() && !message->get_ref<const std::string&>().empty() &&
           timestamp != step.end() && (timestamp->is_string() || timestamp->is_number());
}

// Every writer hands its document to the crash reporter under this one lock.
std::mutex& handOverLock() {
    static std::mutex lock;
    return lock;
}

}  // namespace

DideDorExceptionStepsBuffer::DideDorExceptionStepsBuffer(int64_t maxBytes, StepsChanged onStepsChanged)
    : maxBytes_(std::max<int64_t>(maxBytes, 0)), onStepsChanged_(std::move(onStepsChanged)) {}

bool DideDorExceptionStepsBuffer::add(const nlohmann::json& step) {
    const std::optional<nlohmann::json> sanitized =
        sanitizeDictionary(nlohmann::json(step), kMaxExceptionStepPropertyDepth);
    if (!sanitized || !isStep(*sanitized)) {
        return false;
    }
    const auto bytes = static_cast<int64_t>(sanitized->dump().size());
    if (bytes > maxBytes_) {
        return false;
    }
    // Held from the change until the callback returns, so two adding threads cannot deliver their
    // lists in swapped order. The mutex is not recursive, which is why the callback must not add
    // or close.
    std::lock_guard notifyGuard(notifyLock_);
    std::vector<nlohmann::json> steps;
    {
        std::lock_guard guard(lock_);
        if (closed_) {
            return false;
        }
        entries_.push_back({*sanitized, bytes});
        totalBytes_ += bytes;
        // The new step fits the budget by itself, so the loop stops before evicting it. With a
        // budget of 100 and steps of 50 and 40 bytes stored, adding 30 gives 120; dropping the 50
        // leaves 70.
        while (totalBytes_ > maxBytes_ && !entries_.empty()) {
            totalBytes_ -= entries_.front().bytes;
            entries_.pop_front();
        }
        steps = stepsLocked();
    }
    // lock_ is released by now, so the callback can call snapshot() without a deadlock.
    if (onStepsChanged_) {
        onStepsChanged_(steps);
    }
    return true;
}

std::vector<nlohmann::json> DideDorExceptionStepsBuffer::snapshot() const {
    std::lock_guard guard(lock_);
    return stepsLocked();
}

void DideDorExceptionStepsBuffer::close() {
    std::lock_guard notifyGuard(notifyLock_);
    {
        std::lock_guard guard(lock_);
        closed_ = true;
        entries_.clear();
        totalBytes_ = 0;
    }
    if (onStepsChanged_) {
        onStepsChanged_({});
    }
}

std::vector<nlohmann::json> DideDorExceptionStepsBuffer::stepsLocked() const {
    std::vector<nlohmann::json> steps;
    steps.reserve(entries_.size());
    for (const Entry& entry : entries_) {
        steps.push_back(entry.step);
    }
    return steps;
}

DideDorCrashCustomDataWriter::DideDorCrashCustomDataWriter(
    std::function<void(const std::string& bytes)> write)
    : write_(std::move(write)) {}

void DideDorCrashCustomDataWriter::updateContext(nlohmann::json context) {
    std::lock_guard guard(lock_);
    // writeCustomDataLocked sets a key on this value, which would throw on an array or a string,
    // so anything but an object becomes an empty object.
    context_ = context.is_object() ? std::move(context) : nlohmann::json::object();
    writeCustomDataLocked();
}

void DideDorCrashCustomDataWriter::updateSteps(std::vector<nlohmann::json> steps) {
    std::lock_guard guard(lock_);
    steps_ = std::move(steps);
    writeCustomDataLocked();
}

void DideDorCrashCustomDataWriter::writeCustomDataLocked() {
    nlohmann::json document = context_;
    document["$exception_steps"] = steps_;
    std::string bytes;
    try {
        bytes = document.dump();
    } catch (const nlohmann::json::exception&) {
        // dump() throws on text that is not valid UTF-8; returning here skips the hand-over for
        // this change.
        debugLog("Failed to serialize exception steps customData");
        return;
    }
    std::lock_guard handOver(handOverLock());
    write_(bytes);
}

}  // namespace didedor
