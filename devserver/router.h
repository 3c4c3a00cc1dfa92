#pragma once
// Registers the service's endpoints so that every request is recorded and may be answered by a
// scripted response first. Control endpoints are registered apart and bypass both.

#include <httplib.h>

#include <chrono>
#include <functional>
#include <string>

#include "devserver/analytics_state.h"
#include "devserver/gate.h"
#include "devserver/releases.h"
#include "devserver/script.h"
#include "devserver/service_state.h"

namespace tavlen::devserver {

// An endpoint; quirks are those of a scripted response that lets the endpoint answer itself.
using Route = std::function<void(const httplib::Request&, httplib::Response&, const StreamQuirks& quirks)>;

class Router {
public:
    Router(httplib::Server& server, RequestLog& log, ScriptBook& scripts, Gate& gate);

    void get(const std::string& pattern, Route route);
    void post(const std::string& pattern, Route route);
    // Any method on any path that no earlier pattern matched.
    void fallback(Route route);

private:
    httplib::Server::Handler wrap(Route route);

    httplib::Server& server_;
    RequestLog& log_;
    ScriptBook& scripts_;
    Gate& gate_;
};

// What the endpoints share.
struct ServiceContext {
    ServiceState& state;
    Gate& gate;
    std::chrono::milliseconds pace;  // between two streamed words
};

// The user of the request's bearer token; without one, answers 401 and returns none.
std::optional<User> signedInUser(ServiceState& state, const httplib::Request& request,
                                 httplib::Response& response);

void addRewriteRoutes(Router& router, ServiceContext context);
void addAccountRoutes(Router& router, ServiceContext context);
void addSignInPages(Router& router, ServiceContext context);
void addUpdateRoutes(Router& router, ReleaseShelf& releases);
void addAnalyticsRoutes(Router& router, AnalyticsState& analytics);

}  // namespace tavlen::devserver
