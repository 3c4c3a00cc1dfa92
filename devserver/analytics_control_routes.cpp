/*
 * Lets a test steer the analytics double over HTTP and look at what it received. The PUT handlers
 * store settings in the shared AnalyticsState, which the analytics endpoints consult on later
 * requests, and answer 204 with no body. The GET handler returns the recorded uploads as JSON. The
 * state is captured by reference and has to outlive the server.
 */
#include "devserver/control_routes.h"
#include "devserver/wire.h"

namespace tavlen::devserver {

void addAnalyticsControlRoutes(httplib::Server& server, AnalyticsState& analytics) {
    server.Put("/__control/analytics/flags",
               withJson([&analytics](const nlohmann::json& body, const httplib::Request&,
                                     httplib::Response& response) {
                   analytics.setFlagsAnswer(body);
                   response.status = 204;
               }));
    server.Put("/__control/analytics/remote-config",
               withJson([&analytics](const nlohmann::json& body, const httplib::Request&,
                                     httplib::Response& response) {
                   analytics.setRemoteConfig(body);
                   response.status = 204;
               }));
    server.Put("/__control/analytics/answer-body",
               withJson([&analytics](const nlohmann::json& body, const httplib::Request&,
                                     httplib::Response& response) {
                   std::optional<std::string> answer;
                   // A text here replaces the body of every analytics answer; an empty optional
                   // leaves the endpoints their own answers.
                   readMember(body, "body", answer);
                   analytics.setAnswerBody(std::move(answer));
                   response.status = 204;
               }));
    server.Put("/__control/analytics/batch-limit",
               withJson([&analytics](const nlohmann::json& body, const httplib::Request&,
                                     httplib::Response& response) {
                   std::optional<std::size_t> limit;
                   // With a limit of 2, a batch of 3 events is refused with 413; an empty optional
                   // means no limit is checked.
                   readMember(body, "maxEvents", limit);
                   analytics.setMaxBatchEvents(limit);
                   response.status = 204;
               }));
    server.Get("/__control/analytics/uploads",
               [&analytics](const httplib::Request& request, httplib::Response& response) {
                   nlohmann::json uploads = nlohmann::json::array();
                   // The upload handlers record the kinds "batch", "snapshot" and "logs". A
                   // request without the query item passes an empty kind.
                   for (const AnalyticsUpload& upload : analytics.uploads(request.get_param_value("kind"))) {
                       uploads.push_back(toJson(upload));
                   }
                   sendJson(response, 200, {{"uploads", std::move(uploads)}});
               });
}

}  // namespace tavlen::devserver
