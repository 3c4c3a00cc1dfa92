#pragma once
// What the analytics double remembers: the flags answer and remote configuration it serves, the
// largest batch it accepts, and every upload it accepted, already inflated and decoded. Every
// member function may be called from any thread.

#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <vector>

namespace tavlen::devserver {

// One accepted upload: "batch", "snapshot" or "logs", with its decoded JSON body.
struct AnalyticsUpload {
    std::string kind;
    nlohmann::json body;
    bool gzipped = false;  // arrived with "Content-Encoding: gzip"
};

class AnalyticsState {
public:
    AnalyticsState();

    // Back to the defaults: no flags, an empty remote configuration with "hasFeatureFlags" true,
    // the endpoints' own answers, no batch limit, nothing received.
    void reset();

    void setFlagsAnswer(nlohmann::json answer);
    nlohmann::json flagsAnswer() const;
    void setRemoteConfig(nlohmann::json config);
    nlohmann::json remoteConfig() const;

    // Every analytics endpoint answers with these bytes as its body, whatever its own answer
    // would be (uploads are still checked and kept); none: the endpoints' own answers. For
    // answers no JSON value can hold, such as one nested deeper than a parser's stack allows.
    void setAnswerBody(std::optional<std::string> body);
    std::optional<std::string> answerBody() const;

    // Batches with more events than this are refused with 413; none: no limit.
    void setMaxBatchEvents(std::optional<std::size_t> limit);
    std::optional<std::size_t> maxBatchEvents() const;

    void record(AnalyticsUpload upload);
    // Accepted uploads of that kind (empty: every kind), in arrival order.
    std::vector<AnalyticsUpload> uploads(const std::string& kind = {}) const;
    // The events of every accepted batch, in arrival order.
    std::vector<nlohmann::json> batchEvents() const;

private:
    mutable std::mutex mutex_;
    nlohmann::json flagsAnswer_;
    nlohmann::json remoteConfig_;
    std::optional<std::string> answerBody_;
    std::optional<std::size_t> maxBatchEvents_;
    std::vector<AnalyticsUpload> uploads_;
};

nlohmann::json toJson(const AnalyticsUpload& upload);

}  // namespace tavlen::devserver
