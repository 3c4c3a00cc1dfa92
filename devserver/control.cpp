/*
 * Gives tests one place to steer the server: each call is handed on to the store that holds the
 * data, and nothing is kept here but references. Those stores must outlive this object; DevServer
 * sees to that by declaring them before its Control.
 */
#include "devserver/control.h"

namespace tavlen::devserver {

Control::Control(ServiceState& state, ScriptBook& scripts, RequestLog& log, Gate& gate,
                 ReleaseShelf& releases, AnalyticsState& analytics)
    : state_(state), scripts_(scripts), log_(log), gate_(gate), releases_(releases), analytics_(analytics) {}

// Empties the stores one after another, not in one step, so a request served meanwhile may meet
// some old and some new state. The gate is not touched: streams that are stalled stay so until
// releaseStalls().
void Control::reset() {
    state_.reset();
    analytics_.reset();
    scripts_.clear();
    log_.clear();
    releases_.clear();
}

void Control::publishRelease(Release release) {
    releases_.publish(std::move(release));
}

void Control::clearReleases() {
    releases_.clear();
}

User Control::updateUser(const UserUpdate& update) {
    return state_.updateUser(update);
}

std::optional<User> Control::user(const std::string& id) const {
    return state_.user(id);
}

void Control::setSignInUser(const std::string& id) {
    state_.setSignInUser(id);
}

IssuedSession Control::issueSession(const std::string& userId) {
    return state_.issueSession(userId);
}

std::vector<RewriteRecord> Control::rewrites(const std::string& userId) const {
    return state_.rewrites(userId);
}

void Control::script(const std::string& path, std::vector<ScriptedResponse> responses) {
    scripts_.add(path, std::move(responses));
}

void Control::clearScripts() {
    scripts_.clear();
}

std::vector<RecordedRequest> Control::requests(const std::string& path) const {
    return log_.requests(path);
}

void Control::clearRequests() {
    log_.clear();
}

void Control::releaseStalls() {
    gate_.releaseStalls();
}

}  // namespace tavlen::devserver
