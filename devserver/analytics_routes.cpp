// The analytics service: the event, snapshot and logs uploads, the flags endpoint and the remote
// configuration. Upload bodies are checked here; uploads that pass are kept in AnalyticsState for
// tests to read. The HTTP library inflates a body sent with "Content-Encoding: gzip" before any
// handler sees it, and refuses the request itself when that body does not inflate.
#include "devserver/analytics_state.h"
#include "devserver/router.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

// An empty string counts as missing. The lookup uses find, so an absent key is neither inserted
// nor an error.
bool isText(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    return member != object.end() && member->is_string() && !member->get<std::string>().empty();
}

// An event as the SDK writes it.
bool isEvent(const nlohmann::json& event) {
    // The order matters: indexing a const JSON object needs the key to exist, so contains has to
    // come before the access to "properties".
    return event.is_object() && isText(event, "event") && isText(event, "distinct_id") &&
           isText(event, "uuid") && isText(event, "timestamp") && event.contains("properties") &&
           event["properties"].is_object();
}

// The (inflated) body parsed as JSON; answers 400 and returns none when it is not JSON.
std::optional<AnalyticsUpload> decodedUpload(const std::string& kind, const httplib::Request& request,
                                             httplib::Response& response) {
    // The header is still there after the body has been inflated, so the flag records how the
    // client sent the upload.
    AnalyticsUpload upload{kind, nullptr, request.get_header_value("Content-Encoding") == "gzip"};
    // The last argument turns exceptions off; a parse failure gives a discarded value, which is
    // tested next.
    upload.body = nlohmann::json::parse(request.body, nullptr, false);
    if (upload.body.is_discarded()) {
        sendError(response, 400, "bad_request", "The body is not valid JSON.");
        return std::nullopt;
    }
    return upload;
}

void acceptBatch(AnalyticsState& state, const httplib::Request& request, httplib::Response& response) {
    std::optional<AnalyticsUpload> upload = decodedUpload("batch", request, response);
    if (!upload) {
        return;
    }
    // This refers into upload, so it must not be used once upload has been moved into the state.
    const nlohmann::json& body = upload->body;
    // Exactly three members, all of them named here, means that any extra member is refused. An
    // empty "batch" array passes, since all_of holds for an empty range.
    const bool wellFormed = body.is_object() && body.size() == 3 && isText(body, "api_key") &&
                            isText(body, "sent_at") && body.contains("batch") && body["batch"].is_array() &&
                            std::all_of(body["batch"].begin(), body["batch"].end(), isEvent);
    if (!wellFormed) {
        sendError(response, 400, "bad_request", "A batch is {\"api_key\",\"batch\":[events],\"sent_at\"}.");
        return;
    }
    // The limit is inclusive: with 2, two events pass and three get 413. The check follows the
    // shape check because it needs "batch" to be an array.
    if (const auto limit = state.maxBatchEvents(); limit && body["batch"].size() > *limit) {
        sendError(response, 413, "payload_too_large",
                  "At most " + std::to_string(*limit) + " events per batch.");
        return;
    }
    state.record(std::move(*upload));
    sendJson(response, 200, {{"status", "Ok"}});
}

void acceptSnapshot(AnalyticsState& state, const httplib::Request& request, httplib::Response& response) {
    std::optional<AnalyticsUpload> upload = decodedUpload("snapshot", request, response);
    if (!upload) {
        return;
    }
    const nlohmann::json& body = upload->body;
    // There is no envelope around a snapshot, so the key is required on each event. An empty array
    // is accepted.
    const bool wellFormed =
        body.is_array() && std::all_of(body.begin(), body.end(), [](const nlohmann::json& event) {
            return isEvent(event) && isText(event, "api_key");
        });
    if (!wellFormed) {
        sendError(response, 400, "bad_request",
                  "A snapshot is an array of events, each with its \"api_key\".");
        return;
    }
    state.record(std::move(*upload));
    sendJson(response, 200, {{"status", "Ok"}});
}

void acceptLogs(AnalyticsState& state, const httplib::Request& request, httplib::Response& response) {
    // Only the presence of the token is checked, and before the body is parsed, so a request
    // without one gets 401 even if its body is malformed.
    if (request.get_param_value("token").empty()) {
        sendError(response, 401, "unauthorized", "The logs endpoint needs the \"token\" query item.");
        return;
    }
    std::optional<AnalyticsUpload> upload = decodedUpload("logs", request, response);
    if (!upload) {
        return;
    }
    // The entries inside "resourceLogs" are not inspected, so an empty array passes too.
    if (!upload->body.is_object() || !upload->body.contains("resourceLogs") ||
        !upload->body["resourceLogs"].is_array()) {
        sendError(response, 400, "bad_request", "A logs body is {\"resourceLogs\":[…]}.");
        return;
    }
    state.record(std::move(*upload));
    sendJson(response, 200, nlohmann::json::object());
}

void answerFlags(AnalyticsState& state, const httplib::Request& request, httplib::Response& response) {
    // The comparison is on text, so a missing "v" is refused just like another version.
    if (request.get_param_value("v") != "2") {
        sendError(response, 400, "bad_request", "Only version 2 of the flags answer is served.");
        return;
    }
    const std::optional<nlohmann::json> body = jsonObjectBody(request);
    if (!body || !isText(*body, "api_key") || !isText(*body, "distinct_id")) {
        sendError(response, 400, "bad_request", "A flags request needs \"api_key\" and \"distinct_id\".");
        return;
    }
    // The answer is the one held in the state; the key and id in the request are required but do
    // not affect it.
    sendJson(response, 200, state.flagsAnswer());
}

void answerRemoteConfig(AnalyticsState& state, const httplib::Request&, httplib::Response& response) {
    sendJson(response, 200, state.remoteConfig());
}

// The endpoint's own answer, with the body a test set for every answer instead of its own.
Route answering(AnalyticsState& state,
                void (*handle)(AnalyticsState&, const httplib::Request&, httplib::Response&)) {
    // The handler runs first even when a replacement body is set, so uploads are still checked and
    // recorded and the status it chose stays. A batch over the limit, for example, is still a 413,
    // only with the test's body.
    return
        [&state, handle](const httplib::Request& request, httplib::Response& response, const StreamQuirks&) {
            handle(state, request, response);
            if (const std::optional<std::string> body = state.answerBody()) {
                response.set_content(*body, "application/json");
            }
        };
}

}  // namespace

// The routes hold a reference to the state, which must outlive the router.
void addAnalyticsRoutes(Router& router, AnalyticsState& state) {
    router.post("/batch", answering(state, acceptBatch));
    router.post("/s/", answering(state, acceptSnapshot));
    router.post("/i/v1/logs", answering(state, acceptLogs));
    router.post("/flags", answering(state, answerFlags));
    // The pattern takes exactly one non-empty path segment in the middle: /array/abc/config
    // matches, /array/a/b/config does not.
    router.get(R"(/array/[^/]+/config)", answering(state, answerRemoteConfig));
}

}  // namespace tavlen::devserver
