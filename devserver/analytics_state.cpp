/*
 * Holds the analytics double's settings and accepted uploads behind one mutex, so that request
 * threads and tests can share them. Setters move the new value in under the lock and getters
 * return copies, so no reference to guarded data gets out. The batch limit is only stored here;
 * enforcing it is left to whoever reads maxBatchEvents().
 */
#include "devserver/analytics_state.h"

namespace tavlen::devserver {

AnalyticsState::AnalyticsState() {
    reset();
}

void AnalyticsState::reset() {
    std::lock_guard lock(mutex_);
    // A braced list of pairs that each start with a string becomes a JSON object rather than an
    // array.
    flagsAnswer_ = {{"featureFlags", nlohmann::json::object()},
                    {"featureFlagPayloads", nlohmann::json::object()},
                    {"errorsWhileComputingFlags", false}};
    remoteConfig_ = {{"hasFeatureFlags", true}};
    answerBody_.reset();
    maxBatchEvents_.reset();
    uploads_.clear();
}

void AnalyticsState::setFlagsAnswer(nlohmann::json answer) {
    std::lock_guard lock(mutex_);
    flagsAnswer_ = std::move(answer);
}

nlohmann::json AnalyticsState::flagsAnswer() const {
    std::lock_guard lock(mutex_);
    return flagsAnswer_;
}

void AnalyticsState::setRemoteConfig(nlohmann::json config) {
    std::lock_guard lock(mutex_);
    remoteConfig_ = std::move(config);
}

nlohmann::json AnalyticsState::remoteConfig() const {
    std::lock_guard lock(mutex_);
    return remoteConfig_;
}

void AnalyticsState::setAnswerBody(std::optional<std::string> body) {
    std::lock_guard lock(mutex_);
    answerBody_ = std::move(body);
}

std::optional<std::string> AnalyticsState::answerBody() const {
    std::lock_guard lock(mutex_);
    return answerBody_;
}

void AnalyticsState::setMaxBatchEvents(std::optional<std::size_t> limit) {
    std::lock_guard lock(mutex_);
    maxBatchEvents_ = limit;
}

std::optional<std::size_t> AnalyticsState::maxBatchEvents() const {
    std::lock_guard lock(mutex_);
    return maxBatchEvents_;
}

void AnalyticsState::record(AnalyticsUpload upload) {
    std::lock_guard lock(mutex_);
    uploads_.push_back(std::move(upload));
}

std::vector<AnalyticsUpload> AnalyticsState::uploads(const std::string& kind) const {
    std::lock_guard lock(mutex_);
    std::vector<AnalyticsUpload> matching;
    for (const AnalyticsUpload& upload : uploads_) {
        if (kind.empty() || upload.kind == kind) {
            matching.push_back(upload);
        }
    }
    return matching;
}

// Takes no lock of its own: uploads() locks the mutex, which is not recursive, so holding it here
// as well would deadlock. The loop runs over the copy uploads() returns, which lives until the
// loop ends. An upload of kind "batch" must have a "batch" member, or at() throws.
std::vector<nlohmann::json> AnalyticsState::batchEvents() const {
    std::vector<nlohmann::json> events;
    for (const AnalyticsUpload& upload : uploads("batch")) {
        for (const nlohmann::json& event : upload.body.at("batch")) {
            events.push_back(event);
        }
    }
    return events;
}

nlohmann::json toJson(const AnalyticsUpload& upload) {
    return {{"kind", upload.kind}, {"body", upload.body}, {"gzipped", upload.gzipped}};
}

}  // namespace tavlen::devserver
