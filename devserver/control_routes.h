#pragma once
// The /__control/ endpoints: the HTTP face of Control, for tests in other processes.

#include <httplib.h>

#include "devserver/control.h"

namespace tavlen::devserver {

void addControlRoutes(httplib::Server& server, Control& control);
// The /__control/analytics/ endpoints.
void addAnalyticsControlRoutes(httplib::Server& server, AnalyticsState& analytics);

using JsonHandler =
    std::function<void(const nlohmann::json& body, const httplib::Request&, httplib::Response&)>;

// Parses the body (an empty body reads as {}), and answers 400 for a body or member of the wrong shape.
httplib::Server::Handler withJson(JsonHandler handler);

}  // namespace tavlen::devserver
