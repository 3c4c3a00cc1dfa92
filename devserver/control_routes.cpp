/*
 * Maps the control endpoints onto Control calls. Requests with a body pass through withJson, which
 * parses it and turns JSON errors into a 400, so the handlers can read members with at() and need
 * no checks of their own. Actions without input go through noContent, and results are sent back as
 * JSON. The routes keep a reference to the Control, which must outlive the server.
 */
#include "devserver/control_routes.h"

#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

UserUpdate userUpdateFromJson(const nlohmann::json& json) {
    UserUpdate update;
    readMember(json, "id", update.id);
    readMember(json, "name", update.name);
    readMember(json, "email", update.email);
    readMember(json, "emailVerified", update.emailVerified);
    readMember(json, "image", update.image);
    readMember(json, "shouldShowOnboarding", update.shouldShowOnboarding);
    readMember(json, "hasBilling", update.hasBilling);
    readMember(json, "plan", update.plan);
    readMember(json, "status", update.status);
    readMember(json, "quotaLimit", update.quotaLimit);
    readMember(json, "quotaUsed", update.quotaUsed);
    readMember(json, "quotaRemaining", update.quotaRemaining);
    readMember(json, "periodEndsAt", update.periodEndsAt);
    readMember(json, "maxInputChars", update.maxInputChars);
    readMember(json, "upgradeUrl", update.upgradeUrl);
    return update;
}

// The first four members are required: at() throws when one is missing and get() when it is not a
// string, and withJson answers 400 for both. The others go through readMember, onto a Release that
// starts with its defaults.
Release releaseFromJson(const nlohmann::json& json) {
    Release release;
    release.version = json.at("version").get<std::string>();
    release.fileName = json.at("fileName").get<std::string>();
    release.package = json.at("package").get<std::string>();
    release.signature = json.at("signature").get<std::string>();
    readMember(json, "shortVersion", release.shortVersion);
    readMember(json, "title", release.title);
    readMember(json, "notes", release.notes);
    readMember(json, "length", release.length);
    readMember(json, "minimumSystemVersion", release.minimumSystemVersion);
    return release;
}

// Wraps an action that needs nothing from the request; a body, if sent, is ignored. The 204 is set
// only after the action returns.
httplib::Server::Handler noContent(std::function<void()> action) {
    return [action = std::move(action)](const httplib::Request&, httplib::Response& response) {
        action();
        response.status = 204;
    };
}

}  // namespace

// The handler runs inside the try block, so a JSON exception it throws, such as at() on a missing
// member, gives the same 400 as a body that does not parse. Other exceptions pass through to the
// HTTP library.
httplib::Server::Handler withJson(JsonHandler handler) {
    return [handler = std::move(handler)](const httplib::Request& request, httplib::Response& response) {
        try {
            const nlohmann::json body =
                request.body.empty() ? nlohmann::json::object() : nlohmann::json::parse(request.body);
            // Valid JSON of another type, such as [1] or "x", is refused here, so handlers can
            // count on an object.
            if (!body.is_object()) {
                sendError(response, 400, "bad_request", "The control body must be a JSON object.");
                return;
            }
            handler(body, request, response);
        } catch (const nlohmann::json::exception& error) {
            sendError(response, 400, "bad_request", error.what());
        }
    };
}

void addControlRoutes(httplib::Server& server, Control& control) {
    server.Post("/__control/reset", noContent([&control] { control.reset(); }));
    // Separate from reset, which leaves stalled streams waiting.
    server.Post("/__control/release", noContent([&control] { control.releaseStalls(); }));
    server.Delete("/__control/script", noContent([&control] { control.clearScripts(); }));
    server.Delete("/__control/requests", noContent([&control] { control.clearRequests(); }));

    server.Put("/__control/user",
               withJson([&control](const nlohmann::json& body, const httplib::Request& request,
                                   httplib::Response& response) {
                   sendJson(response, 200,
                            userJson(control.updateUser(userUpdateFromJson(body)), originOf(request)));
               }));

    server.Put("/__control/sign-in-user",
               withJson([&control](const nlohmann::json& body, const httplib::Request&,
                                   httplib::Response& response) {
                   // "id" is required here, so an empty body, read as {}, ends in a 400 and the
                   // sign-in user stays as it was.
                   control.setSignInUser(body.at("id").get<std::string>());
                   response.status = 204;
               }));

    server.Post("/__control/session",
                withJson([&control](const nlohmann::json& body, const httplib::Request& request,
                                    httplib::Response& response) {
                    // Without "userId" the default user is taken, so an empty body is enough. A
                    // value of another type, such as 7, makes value() throw and ends in a 400.
                    const std::string userId = body.value("userId", std::string(ServiceState::defaultUserId));
                    sendJson(response, 200, sessionPayload(control.issueSession(userId), originOf(request)));
                }));

    server.Post("/__control/script", withJson([&control](const nlohmann::json& body, const httplib::Request&,
                                                         httplib::Response& response) {
                    // All entries are decoded before anything is handed to Control. If the third
                    // of three entries throws, the first two are not queued either, and the client
                    // can send the whole script again without doubling them.
                    std::vector<ScriptedResponse> responses;
                    for (const nlohmann::json& entry : body.at("responses")) {
                        responses.push_back(scriptedResponseFromJson(entry));
                    }
                    control.script(body.at("path").get<std::string>(), std::move(responses));
                    response.status = 204;
                }));

    server.Post("/__control/updates", withJson([&control](const nlohmann::json& body, const httplib::Request&,
                                                          httplib::Response& response) {
                    // The release is complete before it is published, so a body lacking
                    // "signature", say, changes nothing in the feed.
                    control.publishRelease(releaseFromJson(body));
                    response.status = 204;
                }));
    server.Delete("/__control/updates", noContent([&control] { control.clearReleases(); }));

    server.Get("/__control/requests",
               [&control](const httplib::Request& request, httplib::Response& response) {
                   nlohmann::json requests = nlohmann::json::array();
                   // get_param_value gives an empty string when the query has no "path", and an
                   // empty path means all requests.
                   for (const RecordedRequest& recorded : control.requests(request.get_param_value("path"))) {
                       requests.push_back(toJson(recorded));
                   }
                   sendJson(response, 200, {{"requests", std::move(requests)}});
               });
}

}  // namespace tavlen::devserver
