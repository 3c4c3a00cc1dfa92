/*
 * Shared helpers that shape what the server sends and pick apart what it receives. The payload
 * builders nest: sessionPayload extends userPayload, which wraps userJson, which in turn includes
 * billingJson, and the origin is passed all the way down for the links. Replies go out through
 * sendJson, which sendError uses with a fixed error shape. The request readers return nullopt for
 * unusable input, leaving the choice of answer to the caller.
 */
#include "devserver/wire.h"

#include <ctime>

namespace tavlen::devserver {

// Formats in UTC with whole seconds, which is what makes the literal Z correct. gmtime_r fills a
// local struct, so concurrent calls do not share a buffer.
std::string isoTime(TimePoint time) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// Each input character is handled once, so the & of a new entity is not escaped again: a<b&
// becomes a&lt;b&amp;. Single quotes pass through, so attribute values built from this need double
// quotes.
std::string markupEscaped(const std::string& text) {
    std::string escaped;
    for (const char c : text) {
        switch (c) {
            case '&':
                escaped += "&amp;";
                break;
            case '<':
                escaped += "&lt;";
                break;
            case '>':
                escaped += "&gt;";
                break;
            case '"':
                escaped += "&quot;";
                break;
            default:
                escaped += c;
        }
    }
    return escaped;
}

// Uses the port on which the request arrived, so links lead back to this server whichever port it
// listens on.
std::string originOf(const httplib::Request& request) {
    return "http://127.0.0.1:" + std::to_string(request.local_port);
}

nlohmann::json billingJson(const Billing& billing, const std::string& origin) {
    return {
        {"plan", billing.plan},
        {"status", billing.status},
        {"quotaLimit", billing.quotaLimit},
        {"quotaUsed", billing.quotaUsed},
        {"quotaRemaining", billing.quotaRemaining},
        {"periodEndsAt", billing.periodEndsAt},
        {"maxInputChars", billing.maxInputChars},
        {"upgradeUrl", billing.upgradeUrl.value_or(origin + "/upgrade")},
        {"manageUrl", origin + "/billing"},
    };
}

// A missing image or billing leaves its key out altogether; neither is written as null.
nlohmann::json userJson(const User& user, const std::string& origin) {
    nlohmann::json json = {
        {"id", user.id},
        {"name", user.name},
        {"email", user.email},
        {"emailVerified", user.emailVerified},
    };
    if (user.image) {
        json["image"] = *user.image;
    }
    if (user.billing) {
        json["billing"] = billingJson(*user.billing, origin);
    }
    return json;
}

nlohmann::json userPayload(const User& user, const std::string& origin) {
    return {{"user", userJson(user, origin)}, {"shouldShowOnboarding", user.shouldShowOnboarding}};
}

// The token and its expiry sit at the top level beside user, not inside it.
nlohmann::json sessionPayload(const IssuedSession& session, const std::string& origin) {
    nlohmann::json json = userPayload(session.user, origin);
    json["token"] = session.token;
    json["expiresAt"] = session.expiresAt;
    return json;
}

void sendJson(httplib::Response& response, int status, const nlohmann::json& body) {
    response.status = status;
    response.set_content(body.dump(), "application/json");
}

void sendError(httplib::Response& response, int status, const std::string& code, const std::string& message) {
    sendJson(response, status, {{"error", {{"code", code}, {"message", message}}}});
}

std::optional<std::string> bearerToken(const httplib::Request& request) {
    static constexpr std::string_view prefix = "Bearer ";
    const std::string value = request.get_header_value("Authorization");
    // The size test also turns away a prefix with nothing after it. The comparison is
    // case-sensitive, so "Bearer abc" gives abc and "bearer abc" gives nullopt.
    if (value.size() <= prefix.size() || value.compare(0, prefix.size(), prefix) != 0) {
        return std::nullopt;
    }
    return value.substr(prefix.size());
}

std::optional<nlohmann::json> jsonObjectBody(const httplib::Request& request) {
    // With exceptions turned off, malformed text parses to a discarded value, which is not an
    // object. Broken JSON and valid JSON of another kind, such as an array, therefore take the
    // same way out.
    nlohmann::json body = nlohmann::json::parse(request.body, nullptr, false);
    if (!body.is_object()) {
        return std::nullopt;
    }
    return body;
}

// A missing key, a null and a value of another type all give nullopt, while an empty string is
// returned as a value.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key) {
    const auto member = object.find(key);
    if (member == object.end() || !member->is_string()) {
        return std::nullopt;
    }
    return member->get<std::string>();
}

}  // namespace tavlen::devserver
