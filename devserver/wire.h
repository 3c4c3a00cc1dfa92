#pragma once
// The JSON forms the app's clients decode, and the small reading helpers every route shares.

#include <httplib.h>

#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "devserver/account.h"

namespace tavlen::devserver {

// ISO-8601 in UTC with whole seconds, e.g. 2025-03-01T12:34:56Z.
std::string isoTime(TimePoint time);
// The text with &, <, > and " written as entities, for HTML and XML text and attribute values.
std::string markupEscaped(const std::string& text);
// The address the request reached us on, e.g. http://127.0.0.1:8787.
std::string originOf(const httplib::Request& request);

nlohmann::json billingJson(const Billing& billing, const std::string& origin);
nlohmann::json userJson(const User& user, const std::string& origin);
nlohmann::json userPayload(const User& user, const std::string& origin);
nlohmann::json sessionPayload(const IssuedSession& session, const std::string& origin);

void sendJson(httplib::Response& response, int status, const nlohmann::json& body);
// The service's error body: {"error":{"code":…,"message":…}}.
void sendError(httplib::Response& response, int status, const std::string& code, const std::string& message);

// The token of an "Authorization: Bearer …" header, if there is one.
std::optional<std::string> bearerToken(const httplib::Request& request);
// The request body as a JSON object, or none when it is not one.
std::optional<nlohmann::json> jsonObjectBody(const httplib::Request& request);
// A string member of a JSON object, or none when it is missing or not a string.
std::optional<std::string> stringMember(const nlohmann::json& object, const char* key);

// Copies a member that is present and not null into field; throws nlohmann::json::exception when
// it has the wrong type.
template <typename T>
void readMember(const nlohmann::json& object, const char* key, T& field) {
    if (const auto member = object.find(key); member != object.end() && !member->is_null()) {
        field = member->get<T>();
    }
}

template <typename T>
void readMember(const nlohmann::json& object, const char* key, std::optional<T>& field) {
    if (const auto member = object.find(key); member != object.end() && !member->is_null()) {
        field = member->get<T>();
    }
}

}  // namespace tavlen::devserver
