// The two read requests of DideDorApi: feature flags (POST /flags?v=2, retried on timeouts, lost
// connections, 502 and 504 while attempts remain) and the remote configuration (one GET).
#include <algorithm>
#include <charconv>
#include <cmath>

#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/system_info.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/bounded_json.h"
#include "DideDor/transport/endpoint_url.h"
#include "DideDor/transport/feature_flag_properties.h"
#include "DideDor/transport/json_utils.h"

namespace didedor {

namespace {

constexpr char kSourceFile[] = "DideDor/DideDorApi";

// The kind is tested first because `code` has meaning for transport errors only. Other transport
// failures, such as a host that cannot be found, are reported at once.
bool isRetriableFlagsError(const DideDorApiError& error) {
    return error.kind == DideDorApiError::Kind::transport &&
           (error.code == DideDorUrlErrorCode::timedOut ||
            error.code == DideDorUrlErrorCode::networkConnectionLost);
}

// 0.3 s, doubling per attempt, at most 30 s.
double flagsRetryDelay(int64_t attempt) {
    // `attempt` counts from 0: 0.3, 0.6, 1.2 and so on to 19.2 at attempt 6; attempt 7 would give
    // 38.4 and is held at 30. The power is computed in floating point, so a large count cannot
    // overflow an integer.
    return std::min(0.3 * std::pow(2.0, static_cast<double>(attempt)), 30.0);
}

// "0.3", "1.2", "30.0": the shortest text that reads back, with a decimal point always.
std::string decimalText(double value) {
    char buffer[32];
    // `to_chars` writes no terminating zero, so the string is built from the end pointer. It gives
    // "30" for 30.0, which is why the point is added below.
    const auto end = std::to_chars(buffer, buffer + sizeof buffer, value).ptr;
    std::string text(buffer, end);
    if (text.find('.') == std::string::npos) {
        text += ".0";
    }
    return text;
}

std::string bodyDescription(const std::string& bytes) {
    // Parsed and written out again, so only a JSON object within the limits reaches the log or the
    // error text; anything else becomes "nil".
    const auto body = dictionaryFromJSONData(bytes, kAnswerJsonLimits);
    return body ? jsonBytes(*body) : "nil";
}

std::string withSourceLocation(const std::string& message, int line) {
    // Callers pass `__LINE__`, so the suffix changes whenever code above the call moves.
    return message + " (" + kSourceFile + ":" + std::to_string(line) + ")";
}

// A 2xx answer: its JSON object, nothing for other JSON, the read error for bytes that are not JSON
// or that are too large, too deeply nested or too full to be handled safely.
void completeWithJson(std::string_view what, const std::string& bytes, const MemberEntryLimit& entries,
                      const DideDorApi::JsonCompletion& completion) {
    ParsedJson parsed = parseJsonWithin(bytes, kAnswerJsonLimits, entries);
    if (!parsed.value) {
        const std::string description = "the answer is " + parsed.error;
        debugLog("Error parsing the " + std::string(what) + " response: " + description);
        completion(std::nullopt, DideDorApiError::parse(description));
        return;
    }
    // Valid JSON of another type, such as `[]`, is no error: the completion gets neither a value
    // nor an error.
    if (!parsed.value->is_object()) {
        parsed.value.reset();
    }
    completion(std::move(parsed.value), std::nullopt);
}

// Reads the answer of the read request `what` ("flags", "remote config"), within `entries`.
// Completes for a transport error, a missing answer and a 2xx status; for any other status returns
// its "status: S, body: B" detail instead, for the caller to retry or to complete.
std::optional<std::string> readJsonAnswer(std::string_view what, std::string_view successLine,
                                          const MemberEntryLimit& entries,
                                          const std::optional<DideDorHttpResponse>& response,
                                          std::optional<DideDorApiError> error,
                                          const DideDorApi::JsonCompletion& completion) {
    const std::string name(what);
    // An empty return tells the caller that `completion` has already run and must not be called
    // again. The error is looked at before the response.
    if (error) {
        debugLog("Error calling the " + name + " API: " + error->description);
        completion(std::nullopt, std::move(error));
        return std::nullopt;
    }
    if (!response) {
        debugLog("Error parsing the " + name + " response: no data");
        completion(std::nullopt, std::nullopt);
        return std::nullopt;
    }
    if (response->statusCode >= 200 && response->statusCode <= 299) {
        debugLog(successLine);
        completeWithJson(what, response->body, entries, completion);
        return std::nullopt;
    }
    // The one path that leaves `completion` uncalled, so the caller now owes it an answer. A 404
    // with an unreadable body gives "status: 404, body: nil".
    return "status: " + std::to_string(response->statusCode) + ", body: " + bodyDescription(response->body);
}

std::string remoteConfigBase(const std::string& host) {
    // Compared as whole strings, so only the exact ingestion hosts are swapped for their assets
    // hosts. Any other host serves its own configuration.
    if (host == DideDorVendorHosts::usIngestion) {
        return std::string(DideDorVendorHosts::usAssets);
    }
    if (host == DideDorVendorHosts::euIngestion) {
        return std::string(DideDorVendorHosts::euAssets);
    }
    return host;
}

}  // namespace

void DideDorApi::flags(const std::string& distinctId, const std::optional<std::string>& anonymousId,
                       const std::optional<std::string>& deviceId,
                       const std::map<std::string, std::string>& groups,
                       const nlohmann::json& personProperties,
                       const std::optional<nlohmann::json>& groupProperties, JsonCompletion completion) {
    const auto url = endpointUrl(config_->host(), "/flags", "v=2");
    // No request is made and no error is given; the completion still runs, so the caller is not
    // left waiting.
    if (!url) {
        debugLog("Malformed flags URL error.");
        completion(std::nullopt, std::nullopt);
        return;
    }
    // These four members are always present, with "groups" as `{}` when there are none. The
    // optional ones below are left out when absent or empty instead of being sent as null.
    nlohmann::json body = {{"api_key", config_->projectToken()},
                           {"distinct_id", distinctId},
                           {"groups", groups},
                           {"timezone", currentTimeZoneName()}};
    if (anonymousId) {
        body["$anon_distinct_id"] = *anonymousId;
    }
    if (deviceId) {
        body["$device_id"] = *deviceId;
    }
    // The type test also keeps out a null or an array, as the member must be an object.
    if (personProperties.is_object() && !personProperties.empty()) {
        body["person_properties"] = personProperties;
    }
    if (groupProperties && groupProperties->is_object() && !groupProperties->empty()) {
        body["group_properties"] = *groupProperties;
    }
    if (config_->evaluationContexts && !config_->evaluationContexts->empty()) {
        body["evaluation_contexts"] = *config_->evaluationContexts;
    }
    // The body is serialised once, and retries repeat these same bytes. The answer is capped at
    // the size the JSON parser accepts, since a longer one could not be used. This first send is
    // attempt 0.
    sendFlagsRequest(makeRequest(*url, "POST", kAnswerJsonLimits.maxBytes), jsonBytes(body), 0,
                     std::move(completion));
}

void DideDorApi::sendFlagsRequest(DideDorHttpRequest request, std::string body, int64_t attempt,
                                  JsonCompletion completion) {
    // Request and body are copied into the send and again into the handler, because a retry needs
    // both after the session has taken its own. The handler also holds a plain `this`, so the
    // client must outlive its pending sends.
    session_->send(
        request, body,
        [this, request, body, attempt, completion = std::move(completion)](
            std::optional<DideDorHttpResponse> response, std::optional<DideDorApiError> error) mutable {
            // `mutable` lets the captures be moved out instead of copied. They are spent
            // afterwards, so the handler can serve one answer only.
            handleFlagsResponse(std::move(request), std::move(body), attempt, std::move(response),
                                std::move(error), std::move(completion));
        });
}

void DideDorApi::retryFlagsRequest(DideDorHttpRequest request, std::string body, int64_t attempt,
                                   const std::string& detail, JsonCompletion completion) {
    // The wait follows from the sends already made. It is rounded to whole milliseconds for the
    // session, 0.3 s becoming 300 ms, and the log counts retries from 1: "attempt 1/3" for the
    // first of three.
    const double delay = flagsRetryDelay(attempt);
    debugLog("Error calling the flags API: " + detail + ". Retrying in " + decimalText(delay) +
             " seconds (attempt " + std::to_string(attempt + 1) + "/" +
             std::to_string(config_->featureFlagRequestMaxRetries) + ").");
    // The session holds the retry until it is due; its answer comes back here with the next attempt.
    session_->send(
        request, body,
        [this, request, body, attempt, completion = std::move(completion)](
            std::optional<DideDorHttpResponse> response, std::optional<DideDorApiError> error) mutable {
            // The increment is what ends the chain: without it each answer would look like the
            // first and retries would never stop.
            handleFlagsResponse(std::move(request), std::move(body), attempt + 1, std::move(response),
                                std::move(error), std::move(completion));
        },
        std::chrono::milliseconds(std::llround(delay * 1000)));
}

void DideDorApi::handleFlagsResponse(DideDorHttpRequest request, std::string body, int64_t attempt,
                                     std::optional<DideDorHttpResponse> response,
                                     std::optional<DideDorApiError> error, JsonCompletion completion) {
    // The limit counts retries, not sends: with 3, the answers to attempts 0, 1 and 2 may be
    // retried and that to attempt 3 is final, four sends in all. With 0 nothing is retried.
    const bool attemptsLeft = attempt < config_->featureFlagRequestMaxRetries;
    // Must come before readJsonAnswer, which would complete the call with this error; a retry
    // after that would complete it a second time.
    if (error && isRetriableFlagsError(*error) && attemptsLeft) {
        retryFlagsRequest(std::move(request), std::move(body), attempt, error->description,
                          std::move(completion));
        return;
    }
    // `completion` is passed by reference and not moved, as a retry or the final error below may
    // still need it.
    const auto refused = readJsonAnswer("flags", "Flags called successfully.", kFlagsAnswerEntryLimit,
                                        response, std::move(error), completion);
    if (!refused) {
        return;
    }
    // `response` is present here, because a detail is returned only for an answer with a status.
    // Other refusals, 500 and 503 among them, go straight to the error below.
    if ((response->statusCode == 502 || response->statusCode == 504) && attemptsLeft) {
        retryFlagsRequest(std::move(request), std::move(body), attempt, *refused, std::move(completion));
        return;
    }
    const std::string message = "Error calling flags API: " + *refused + ".";
    debugLog(message);
    // Reached when a refusal cannot be retried or the retries are used up. The error repeats the
    // logged message with its source location added.
    completion(std::nullopt, DideDorApiError::internal(withSourceLocation(message, __LINE__)));
}

std::optional<DideDorHttpRequest> DideDorApi::makeRemoteConfigRequest() const {
    // When an ingestion host has been swapped for its assets host, the URL is no longer on the
    // configured host, so makeRequest adds no custom headers.
    const auto url = appendingPathComponent(remoteConfigBase(config_->host()),
                                            "/array/" + config_->projectToken() + "/config");
    if (!url) {
        return std::nullopt;
    }
    return makeRequest(*url, "GET", kAnswerJsonLimits.maxBytes);
}

void DideDorApi::remoteConfig(JsonCompletion completion) {
    auto request = makeRemoteConfigRequest();
    if (!request) {
        debugLog("Error calling the remote config API: unable to create request");
        // Still one answer, so that the caller's loading state ends.
        completion(std::nullopt, std::nullopt);
        return;
    }
    // A GET with an empty body. The handler captures only the completion and never sends again, so
    // a timeout or a 502 ends the call at once, unlike for flags.
    session_->send(
        std::move(*request), {},
        [completion = std::move(completion)](std::optional<DideDorHttpResponse> response,
                                             std::optional<DideDorApiError> error) {
            // The `{}` is a default-constructed entry limit, in place of the one the flags answer
            // is held to.
            const auto refused = readJsonAnswer("remote config", "Remote config called successfully.", {},
                                                response, std::move(error), completion);
            // The completion has already run in this case; going on would call it twice.
            if (!refused) {
                return;
            }
            const std::string message = "Error calling the remote config API: " + *refused + ".";
            debugLog(message);
            completion(std::nullopt, DideDorApiError::internal(withSourceLocation(message, __LINE__)));
        });
}

}  // namespace didedor
