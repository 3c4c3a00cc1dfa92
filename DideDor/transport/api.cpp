/*
 * Turns events and log payloads into gzipped JSON POSTs and reports each outcome through a
 * completion. batch, snapshot and logs build a JSON body and an endpoint URL and hand both to
 * upload, which completes at once when either is absent and otherwise sends through the one
 * session. makeUploadRequest adds the custom headers and compresses the body; handleUploadResponse
 * later turns the answer, the error or the lack of both into a DideDorUploadInfo. The session's
 * fixed headers and redirect filter are set once, in the constructor.
 */
#include "DideDor/transport/api.h"

#include <algorithm>
#include <cctype>

#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/endpoint_url.h"
#include "DideDor/transport/gzip.h"
#include "DideDor/transport/json_utils.h"
#include "DideDor/transport/redirect_header_stripper.h"
#include "DideDor/transport/retry_after.h"

namespace didedor {

namespace {

// An upload is answered with its status and a few bytes; only a refusal's body is read, for the
// log. A longer answer is cut, and one whose body breaks off stands as far as it came, rather than
// failing: its status still says whether the batch was delivered, and a delivered batch must not go
// again.
constexpr size_t kUploadAnswerMaxBytes = size_t{64} << 10;

// The `unsigned char` parameter matters: `std::tolower` is undefined for negative values, which a
// plain `char` may hold for bytes above 127.
std::string lowercased(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char character) { return static_cast<char>(std::tolower(character)); });
    return text;
}

// The application's additional headers are the base and the client's three are written last, so a
// "User-Agent" configured there loses to the library's.
DideDorHttpHeaders sessionHeaders(const DideDorConfig& config) {
    DideDorHttpHeaders headers;
    if (config.urlSessionConfiguration) {
        headers = config.urlSessionConfiguration->httpAdditionalHeaders;
    }
    // Replaced whatever their spelling, so that no request carries two of them.
    setHeaderValue(headers, "Content-Type", "application/json; charset=utf-8");
    setHeaderValue(headers, "User-Agent", std::string(kLibraryName) + "/" + std::string(kLibraryVersion));
    setHeaderValue(headers, "Accept-Encoding", "gzip");
    return headers;
}

// The list is kept in lower case, so the name is lowered before the search: "Content-TYPE" becomes
// "content-type" and matches.
bool isProtectedHeaderName(const std::string& name) {
    const auto& names = protectedHeaderNames();
    return std::find(names.begin(), names.end(), lowercased(name)) != names.end();
}

DideDorHttpSession::RedirectFilter redirectFilterFor(const DideDorConfig& config,
                                                     const std::map<std::string, std::string>& headers) {
    // Without custom headers there is nothing to withhold from another host, so the session gets
    // an empty filter.
    if (headers.empty()) {
        return nullptr;
    }
    // A custom header under a protected name was never sent; stripping that name on a redirect
    // would remove the client's own header, e.g. "Content-Encoding" from a gzipped body.
    std::vector<std::string> names;
    for (const auto& header : headers) {
        if (!isProtectedHeaderName(header.first)) {
            names.push_back(header.first);
        }
    }
    // The host is taken once, when the client is built. The stripper sits in a `shared_ptr` so
    // that copies of the returned lambda use the same one.
    auto stripper = std::make_shared<DideDorRedirectHeaderStripper>(hostOf(config.host()), std::move(names));
    return [stripper](DideDorHttpRequest request) {
        return stripper->willPerformRedirection(std::move(request));
    };
}

// A refusal's body for its log line: the JSON object it holds; as text when reading it stopped at
// the cap, as the object it may hold cannot be parsed from a part of it; else nil.
std::string refusalBodyForLog(const std::string& bytes) {
    // Parsing comes before the length test, so a complete object of exactly 65,536 bytes can still
    // be logged as JSON rather than as a cut excerpt.
    if (const auto body = dictionaryFromJSONData(bytes, kAnswerJsonLimits)) {
        return "body: " + jsonBytes(*body);
    }
    if (bytes.size() >= kUploadAnswerMaxBytes) {
        return "body (cut at " + std::to_string(kUploadAnswerMaxBytes) + " bytes): " + excerptForLog(bytes);
    }
    return "body: nil";
}

void handleUploadResponse(std::string_view name, const std::optional<DideDorHttpResponse>& response,
                          const std::optional<DideDorApiError>& error,
                          const DideDorApi::UploadCompletion& completion) {
    const std::string label(name);
    // An error is reported even if a response came with it, and then no status is passed on.
    if (error) {
        debugLog("Error calling the " + label + " API: " + error->description + ".");
        completion({std::nullopt, error, std::nullopt});
        return;
    }
    if (!response) {
        debugLog(label + " API returned no HTTP response");
        // All three fields stay absent, which tells the receiver that neither a status nor a cause
        // is known.
        completion({});
        return;
    }
    // A refusal is not turned into an error: a 503 completes with status 503 and no error, and the
    // receiver decides what follows. Only the log line depends on the 2xx test.
    const int64_t status = response->statusCode;
    if (status >= 200 && status <= 299) {
        debugLog(label + " sent successfully.");
    } else {
        debugLog("Error sending to " + label + " API: status: " + std::to_string(status) + ", " +
                 refusalBodyForLog(response->body) + ".");
    }
    std::optional<double> retryAfter;
    // Read for every status, 2xx included. Without the header the delay stays absent.
    if (const auto header = response->value("Retry-After")) {
        retryAfter = parseRetryAfter(*header);
    }
    completion({status, std::nullopt, retryAfter});
}

}  // namespace

const std::vector<std::string>& protectedHeaderNames() {
    // Entries must be lower case, or isProtectedHeaderName never matches them. "content-encoding"
    // belongs here because makeUploadRequest alone knows whether the body was gzipped; a custom
    // value would mislabel it.
    static const std::vector<std::string> names = {"content-type", "user-agent", "accept-encoding",
                                                   "content-encoding"};
    return names;
}

std::string jsonBytes(const nlohmann::json& value) {
    // -1 gives compact text on one line and `false` leaves non-ASCII characters as UTF-8. The
    // default error handler would throw on invalid UTF-8 instead of replacing it.
    return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

// Members are initialised in the header's order, so `config_` is ready when the others read it; it
// must not be null. The custom headers are copied here and later changes to `requestHeaders` have
// no effect, whereas host and token are read again for each call.
DideDorApi::DideDorApi(std::shared_ptr<DideDorConfig> config, double defaultTimeout,
                       DideDorSilenceClock silenceClock)
    : config_(std::move(config)),
      customRequestHeaders_(config_->requestHeaders.value_or(std::map<std::string, std::string>{})),
      defaultTimeout_(defaultTimeout),
      session_(std::make_unique<DideDorHttpSession>(sessionHeaders(*config_),
                                                    redirectFilterFor(*config_, customRequestHeaders_),
                                                    std::move(silenceClock))) {}

void DideDorApi::applyCustomHeaders(DideDorHttpRequest& request) const {
    // The host is compared per request because not every URL is on the configured host: the remote
    // configuration may come from an assets host, which must not receive the application's
    // headers.
    if (customRequestHeaders_.empty() || !sameHost(hostOf(request.url), hostOf(config_->host()))) {
        return;
    }
    for (const auto& [name, value] : customRequestHeaders_) {
        // A header already on the request wins over a custom one of the same name.
        if (request.value(name) || isProtectedHeaderName(name)) {
            continue;
        }
        request.headers.emplace_back(name, value);
    }
}

DideDorHttpRequest DideDorApi::makeRequest(std::string url, std::string method, size_t maxAnswerBytes,
                                           AnswerUse answerUse) const {
    DideDorHttpRequest request{std::move(method), std::move(url), {},
                               defaultTimeout_,   maxAnswerBytes, answerUse};
    // Runs while the header list is still empty, so what a caller needs to set itself, such as
    // "Content-Encoding", is added afterwards.
    applyCustomHeaders(request);
    return request;
}

std::string DideDorApi::compressed(std::string_view data) const {
    return gzipped(data, CompressionLevel::defaultCompression, Gzip::gzipWindowBits);
}

std::pair<DideDorHttpRequest, std::string> DideDorApi::makeUploadRequest(const std::string& url,
                                                                         std::string_view data,
                                                                         std::string_view name) const {
    DideDorHttpRequest request = makeRequest(url, "POST", kUploadAnswerMaxBytes, AnswerUse::status);
    try {
        // Compression comes first, so "Content-Encoding" is set only once a gzipped body exists.
        std::string body = compressed(data);
        request.setValue("Content-Encoding", "gzip");
        return {std::move(request), std::move(body)};
    } catch (const GzipError& error) {
        debugLog("Error gzipping the " + std::string(name) +
                 " body, sending it uncompressed: " + error.message() + ".");
        // Built anew, so the fallback carries the plain bytes and no encoding header. A failure to
        // compress costs bandwidth, not the events.
        return {makeRequest(url, "POST", kUploadAnswerMaxBytes, AnswerUse::status), std::string(data)};
    }
}

void DideDorApi::upload(std::optional<std::string> url, std::optional<std::string> body,
                        std::string_view name, UploadCompletion completion) {
    if (!url) {
        debugLog("Malformed " + std::string(name) + " URL error.");
        // Unlike a missing answer this never gets better: the queue must not retry it.
        completion({std::nullopt, DideDorApiError::transport(DideDorUrlErrorCode::badURL, "malformed URL"),
                    std::nullopt});
        return;
    }
    // Completes like a missing answer, without the permanent error that a malformed URL gets.
    if (!body) {
        debugLog("Error parsing the " + std::string(name) + " body");
        completion({});
        return;
    }
    auto [request, data] = makeUploadRequest(*url, *body, name);
    // The handler runs after this call has returned, so it owns a copy of `name`; the
    // `string_view` might no longer point at live text.
    session_->send(std::move(request), std::move(data),
                   [name = std::string(name), completion = std::move(completion)](
                       std::optional<DideDorHttpResponse> response, std::optional<DideDorApiError> error) {
                       handleUploadResponse(name, response, error, completion);
                   });
}

void DideDorApi::batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) {
    nlohmann::json batch = nlohmann::json::array();
    for (const DideDorEvent& event : events) {
        batch.push_back(event.toJSON());
    }
    // Each inner pair starts with a string, so the JSON library builds an object and not an array.
    // "sent_at" is the moment the body is built, one value for the whole batch; no events give
    // `"batch": []`.
    const nlohmann::json body = {{"api_key", config_->projectToken()},
                                 {"batch", std::move(batch)},
                                 {"sent_at", toISO8601String(std::chrono::system_clock::now())}};
    upload(endpointUrl(config_->host(), "/batch"), jsonBytes(body), "batch", std::move(completion));
}

void DideDorApi::snapshot(std::vector<DideDorEvent> events, UploadCompletion completion) {
    nlohmann::json body = nlohmann::json::array();
    for (DideDorEvent& event : events) {
        // The body is a bare array with no envelope for the token, so each event carries it. The
        // events are taken by value, which leaves the caller's own unchanged.
        event.apiKey = config_->projectToken();
        body.push_back(event.toJSON());
    }
    upload(endpointUrl(config_->host(), config_->snapshotEndpoint), jsonBytes(body), "snapshot",
           std::move(completion));
}

void DideDorApi::logs(const nlohmann::json& payload, UploadCompletion completion) {
    // The token travels in the query, so the payload is serialised exactly as the caller gave it.
    upload(endpointUrl(config_->host(), "/i/v1/logs", queryItem("token", config_->projectToken())),
           jsonBytes(payload), "logs", std::move(completion));
}

}  // namespace didedor
