#pragma once
// What tests may do to a running DevServer from C++; the /__control/ endpoints do the same over
// HTTP (see README.md). Every function may be called from any thread while the server runs.

#include <optional>
#include <string>
#include <vector>

#include "devserver/account.h"
#include "devserver/analytics_state.h"
#include "devserver/gate.h"
#include "devserver/releases.h"
#include "devserver/script.h"
#include "devserver/service_state.h"

namespace tavlen::devserver {

class Control {
public:
    Control(ServiceState& state, ScriptBook& scripts, RequestLog& log, Gate& gate, ReleaseShelf& releases,
            AnalyticsState& analytics);

    // Back to a fresh server: only the default user, no sessions, sign-ins, rewrites, scripts,
    // recorded requests or published releases, and the analytics service's defaults.
    void reset();

    // The analytics service's answers, batch limit and accepted uploads.
    AnalyticsState& analytics() { return analytics_; }

    // Creates or changes a user (by default the one browser sign-ins sign in as).
    User updateUser(const UserUpdate& update);
    std::optional<User> user(const std::string& id) const;
    // Browser sign-ins from now on sign in as this user (created with the defaults if unknown).
    void setSignInUser(const std::string& id);
    // A session token for the user without the browser round trip.
    IssuedSession issueSession(const std::string& userId = ServiceState::defaultUserId);
    std::vector<RewriteRecord> rewrites(const std::string& userId = ServiceState::defaultUserId) const;

    // The next requests to this exact path get these answers, one each, in order.
    void script(const std::string& path, std::vector<ScriptedResponse> responses);
    void clearScripts();

    // Requests that reached the service's endpoints (control requests excluded), in arrival order;
    // an empty path means all of them.
    std::vector<RecordedRequest> requests(const std::string& path = {}) const;
    void clearRequests();

    // Lets every stream stalled and every answer held by a script go on.
    void releaseStalls();

    // The update feed offers this release from now on (replacing one with the same file name).
    void publishRelease(Release release);
    void clearReleases();

private:
    ServiceState& state_;
    ScriptBook& scripts_;
    RequestLog& log_;
    Gate& gate_;
    ReleaseShelf& releases_;
    AnalyticsState& analytics_;
};

}  // namespace tavlen::devserver
