// DideDorApi: the analytics SDK's only HTTP client. One is made at set-up and lives as long as
// the SDK. It owns one session whose fixed headers go on every request ("Content-Type",
// "User-Agent" didedor-ios/<version>, "Accept-Encoding: gzip"), adds the host application's
// custom headers to requests for the configured host only (and withholds them from redirects to
// any other host), and performs:
//
//   batch     POST <host path>/batch               gzipped {"api_key","batch","sent_at"}
//   snapshot  POST <host path>/<snapshotEndpoint>  gzipped [event, ...], each with "api_key"
//   logs      POST <host path>/i/v1/logs?token=…   gzipped logs payload
//   flags     POST <host path>/flags?v=2           plain JSON (api_flags.cpp)
//   remoteConfig  GET <assets or host>/array/<token>/config
//
// Every call completes exactly once. Requests that cannot be formed complete on the caller's
// thread before the call returns; everything else completes on the session's thread. Nothing
// throws. Event JSON that holds invalid UTF-8 (a before-send block may put it there) is sent with
// U+FFFD in place of the bad bytes.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/transport/api_error.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/http_request.h"
#include "DideDor/transport/http_session.h"
#include "DideDor/transport/upload_info.h"

namespace didedor {

// The vendor's ingestion hosts, and the assets hosts that serve their remote configuration.
namespace DideDorVendorHosts {
inline constexpr std::string_view usIngestion = DideDorConfig::defaultHost;
inline constexpr std::string_view euIngestion = "https://eu.ingest.didedor.io";
inline constexpr std::string_view usAssets = "https://assets.didedor.io";
inline constexpr std::string_view euAssets = "https://eu-assets.didedor.io";
}  // namespace DideDorVendorHosts

// The headers custom headers may never set, in lower case.
const std::vector<std::string>& protectedHeaderNames();

// JSON text in which invalid UTF-8 is replaced by U+FFFD rather than refused.
std::string jsonBytes(const nlohmann::json& value);

class DideDorApi {
public:
    using UploadCompletion = std::function<void(DideDorUploadInfo)>;
    // The decoded JSON object of the answer, or the error; both absent when there was no usable
    // answer and nothing to blame.
    using JsonCompletion = std::function<void(std::optional<nlohmann::json>, std::optional<DideDorApiError>)>;

    // `defaultTimeout`: the longest silence on a connection, in seconds, as `silenceClock` tells it.
    explicit DideDorApi(std::shared_ptr<DideDorConfig> config, double defaultTimeout = 10,
                        DideDorSilenceClock silenceClock = std::chrono::steady_clock::now);
    virtual ~DideDorApi() = default;
    DideDorApi(const DideDorApi&) = delete;
    DideDorApi& operator=(const DideDorApi&) = delete;

    const std::shared_ptr<DideDorConfig>& config() const { return config_; }
    const std::map<std::string, std::string>& customRequestHeaders() const { return customRequestHeaders_; }
    double defaultTimeout() const { return defaultTimeout_; }
    const DideDorHttpSession& session() const { return *session_; }

    // Adds each custom header the request lacks, unless its name is protected, and only when the
    // request's host is the configured host.
    virtual void applyCustomHeaders(DideDorHttpRequest& request) const;
    // A POST with the custom headers and the gzipped body ("Content-Encoding: gzip"); when gzip
    // fails, the JSON as it is and no "Content-Encoding". `name` is "batch", "snapshot" or "logs".
    virtual std::pair<DideDorHttpRequest, std::string> makeUploadRequest(const std::string& url,
                                                                         std::string_view data,
                                                                         std::string_view name) const;
    virtual std::optional<DideDorHttpRequest> makeRemoteConfigRequest() const;

    // An empty list is sent like any other.
    virtual void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion);
    virtual void snapshot(std::vector<DideDorEvent> events, UploadCompletion completion);
    virtual void logs(const nlohmann::json& payload, UploadCompletion completion);

    // `personProperties` an object (may be empty); `groupProperties` group type -> object.
    virtual void flags(const std::string& distinctId, const std::optional<std::string>& anonymousId,
                       const std::optional<std::string>& deviceId,
                       const std::map<std::string, std::string>& groups,
                       const nlohmann::json& personProperties,
                       const std::optional<nlohmann::json>& groupProperties, JsonCompletion completion);
    // Sends a prepared flags request again; `attempt` counts the sends before this one.
    virtual void sendFlagsRequest(DideDorHttpRequest request, std::string body, int64_t attempt,
                                  JsonCompletion completion);
    virtual void remoteConfig(JsonCompletion completion);

protected:
    // Gzip of an upload body; throws GzipError.
    virtual std::string compressed(std::string_view data) const;

private:
    void upload(std::optional<std::string> url, std::optional<std::string> body, std::string_view name,
                UploadCompletion completion);
    void handleFlagsResponse(DideDorHttpRequest request, std::string body, int64_t attempt,
                             std::optional<DideDorHttpResponse> response,
                             std::optional<DideDorApiError> error, JsonCompletion completion);
    void retryFlagsRequest(DideDorHttpRequest request, std::string body, int64_t attempt,
                           const std::string& detail, JsonCompletion completion);
    // `maxAnswerBytes`: the most of the answer's body the caller can use; `answerUse`: what it acts
    // on.
    DideDorHttpRequest makeRequest(std::string url, std::string method, size_t maxAnswerBytes,
                                   AnswerUse answerUse = AnswerUse::wholeBody) const;

    const std::shared_ptr<DideDorConfig> config_;
    const std::map<std::string, std::string> customRequestHeaders_;
    const double defaultTimeout_;
    std::unique_ptr<DideDorHttpSession> session_;
};

}  // namespace didedor
