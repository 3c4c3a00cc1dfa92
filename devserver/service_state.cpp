/*
 * Keeps users, sessions, sign-ins and rewrites in maps behind one mutex. A browser sign-in starts
 * in approveSignIn, which stores a challenge and a code under the state text; exchange or poll
 * then checks the verifier through grantLocked and issues a token that userForToken resolves to a
 * user. Methods whose names end in Locked, and randomText, expect the caller to hold the mutex,
 * which is not recursive, so they must not call the public methods. Users come into being on
 * demand in userLocked, and results are returned as copies.
 */
#include "devserver/service_state.h"

#include <ctime>

#include "devserver/code_challenge.h"
#include "devserver/wire.h"

namespace tavlen::devserver {
namespace {

constexpr auto sessionLifetime = std::chrono::hours(24 * 30);

// tm_mon counts from 0 and tm_year from 1900, so December is month 11 and needs the year carried:
// any moment in December 2024 (11, 124) becomes (0, 125), which is 2025-01-01T00:00:00Z. timegm
// reads the fields as UTC, where mktime would shift them by the local zone.
std::string startOfNextMonth(TimePoint now) {
    const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
    std::tm parts{};
    gmtime_r(&seconds, &parts);
    std::tm next{};
    next.tm_mday = 1;
    next.tm_mon = parts.tm_mon == 11 ? 0 : parts.tm_mon + 1;
    next.tm_year = parts.tm_mon == 11 ? parts.tm_year + 1 : parts.tm_year;
    return isoTime(std::chrono::system_clock::from_time_t(timegm(&next)));
}

// Writing through user.billing relies on a newly constructed User already holding a Billing.
User defaultUser(const std::string& id, TimePoint now) {
    User user;
    user.id = id;
    user.name = "Dev User";
    user.email = id + "@tavlen.test";
    user.billing->periodEndsAt = startOfNextMonth(now);
    return user;
}

// Lays an update over a user: a field the update leaves unset keeps its present value.
void apply(const UserUpdate& update, User& user, TimePoint now) {
    auto assign = [](auto& field, const auto& value) {
        if (value) {
            field = *value;
        }
    };
    assign(user.name, update.name);
    assign(user.email, update.email);
    assign(user.emailVerified, update.emailVerified);
    assign(user.shouldShowOnboarding, update.shouldShowOnboarding);
    // An empty image text removes the image, while an unset one leaves it alone.
    if (update.image) {
        user.image = update.image->empty() ? std::nullopt : update.image;
    }
    // Removing billing ends the update here, so billing values sent along with it are ignored.
    if (update.hasBilling == false) {
        user.billing.reset();
        return;
    }
    // The billing fields need an object to land in, so a user without one first gets the defaults
    // and then the update's values on top.
    if (!user.billing) {
        user.billing = defaultUser(user.id, now).billing;
    }
    Billing& billing = *user.billing;
    assign(billing.plan, update.plan);
    assign(billing.status, update.status);
    assign(billing.quotaLimit, update.quotaLimit);
    assign(billing.quotaUsed, update.quotaUsed);
    assign(billing.quotaRemaining, update.quotaRemaining);
    assign(billing.periodEndsAt, update.periodEndsAt);
    assign(billing.maxInputChars, update.maxInputChars);
    if (update.upgradeUrl) {
        billing.upgradeUrl = update.upgradeUrl;
    }
}

}  // namespace

// reset needs the clock to date the default user's billing period, so an empty Clock already
// throws std::bad_function_call during construction.
ServiceState::ServiceState(Clock clock) : clock_(std::move(clock)), random_(std::random_device{}()) {
    reset();
}

// Users and sessions have to be cleared together, because userForToken expects each session's user
// to exist. Rewrite numbering starts again at 1, but the random generator carries on, so new
// tokens do not replay earlier ones.
void ServiceState::reset() {
    std::lock_guard lock(mutex_);
    users_.clear();
    sessions_.clear();
    signIns_.clear();
    firstCompletions_.clear();
    rewrites_.clear();
    nextRewriteNumber_ = 1;
    signInUserId_ = defaultUserId;
    userLocked(signInUserId_);
}

// Finds the user or creates a default one. The reference stays valid while other users are
// inserted, since std::map does not move its nodes, but it may be used only while the mutex is
// held because reset destroys the users.
User& ServiceState::userLocked(const std::string& id) {
    auto found = users_.find(id);
    if (found == users_.end()) {
        found = users_.emplace(id, defaultUser(id, clock_())).first;
    }
    return found->second;
}

User ServiceState::updateUser(const UserUpdate& update) {
    std::lock_guard lock(mutex_);
    User& user = userLocked(update.id.value_or(signInUserId_));
    apply(update, user, clock_());
    return user;
}

// Looks up without creating, unlike userLocked, so an unknown id gives nullopt.
std::optional<User> ServiceState::user(const std::string& id) const {
    std::lock_guard lock(mutex_);
    const auto found = users_.find(id);
    return found == users_.end() ? std::nullopt : std::optional(found->second);
}

void ServiceState::setSignInUser(const std::string& id) {
    std::lock_guard lock(mutex_);
    userLocked(id);
    signInUserId_ = id;
}

// Takes the low byte of each draw and encodes the result as text, so the text is longer than the
// byte count: 24 bytes become 32 characters. It advances random_, which the mutex protects.
std::string ServiceState::randomText(std::size_t bytes) {
    std::string raw(bytes, '\0');
    for (char& byte : raw) {
        byte = static_cast<char>(random_() & 0xff);
    }
    return base64Url(raw);
}

// Calling userLocked here creates the user if needed, so a stored session always has a user behind
// it. One user can hold several tokens at once.
IssuedSession ServiceState::issueSessionLocked(const std::string& userId) {
    std::string token = "dev-" + randomText(24);
    sessions_[token] = userId;
    return {.token = token, .expiresAt = isoTime(clock_() + sessionLifetime), .user = userLocked(userId)};
}

IssuedSession ServiceState::issueSession(const std::string& userId) {
    std::lock_guard lock(mutex_);
    return issueSessionLocked(userId);
}

std::optional<User> ServiceState::userForToken(const std::string& token) const {
    std::lock_guard lock(mutex_);
    const auto session = sessions_.find(token);
    if (session == sessions_.end()) {
        return std::nullopt;
    }
    // at cannot throw here, since issueSessionLocked made sure of the user and users are removed
    // only in reset, along with the sessions.
    return users_.at(session->second);
}

bool ServiceState::revoke(const std::string& token) {
    std::lock_guard lock(mutex_);
    return sessions_.erase(token) > 0;
}

std::string ServiceState::approveSignIn(const std::string& state, const std::string& codeChallenge) {
    std::lock_guard lock(mutex_);
    SignIn& signIn = signIns_[state];
    // Approving the same state again replaces the whole entry: the earlier code stops matching and
    // used returns to false. The user is fixed at this moment, so a later setSignInUser does not
    // change who this sign-in is for.
    signIn = SignIn{.challenge = codeChallenge, .code = randomText(16), .userId = signInUserId_};
    return signIn.code;
}

// A wrong verifier does not use up the sign-in, so the right one can still follow. After a grant
// the entry stays in the map marked as used, which makes any later exchange or poll of that state
// a rejection.
SignInOutcome ServiceState::grantLocked(SignIn& signIn, const std::string& verifier) {
    if (signIn.used) {
        return SignInOutcome::rejected("This sign-in has already been completed.");
    }
    if (codeChallengeFor(verifier) != signIn.challenge) {
        return SignInOutcome::rejected("The code verifier does not match.");
    }
    signIn.used = true;
    return SignInOutcome::granted(issueSessionLocked(signIn.userId));
}

SignInOutcome ServiceState::exchange(const std::string& code, const std::string& state,
                                     const std::string& verifier) {
    std::lock_guard lock(mutex_);
    const auto found = signIns_.find(state);
    if (found == signIns_.end() || found->second.code != code) {
        return SignInOutcome::rejected("This sign-in code is not valid.");
    }
    return grantLocked(found->second, verifier);
}

SignInOutcome ServiceState::poll(const std::string& state, const std::string& verifier) {
    std::lock_guard lock(mutex_);
    const auto found = signIns_.find(state);
    if (found == signIns_.end()) {
        // The default outcome is pending, so a client that polls before the browser has been
        // through approveSignIn is told to wait, not refused.
        return {};
    }
    return grantLocked(found->second, verifier);
}

std::optional<User> ServiceState::completeOnboarding(const std::string& userId) {
    std::lock_guard lock(mutex_);
    const auto found = users_.find(userId);
    if (found == users_.end()) {
        return std::nullopt;
    }
    found->second.shouldShowOnboarding = false;
    return found->second;
}

// try_emplace keeps an existing claim, so the first completion wins: claiming "c1", "c2" and "c1"
// again gives true, false, true.
bool ServiceState::claimFirstRewrite(const std::string& userId, const std::string& completionId) {
    std::lock_guard lock(mutex_);
    const auto [claim, first] = firstCompletions_.try_emplace(userId, completionId);
    return first || claim->second == completionId;
}

void ServiceState::recordRewrite(const std::string& userId, RewriteRecord record) {
    std::lock_guard lock(mutex_);
    // A number is drawn only when the record brings no id, so records with their own ids leave no
    // gaps in the rw- sequence.
    if (record.id.empty()) {
        record.id = "rw-" + std::to_string(nextRewriteNumber_++);
    }
    rewrites_[userId].push_back(std::move(record));
    User& user = userLocked(userId);
    if (user.billing) {
        user.billing->quotaUsed += 1;
        // The remainder stops at zero while quotaUsed keeps counting: with 0 left, another rewrite
        // still raises the used count. The explicit template argument gives both operands of
        // std::max the same type.
        user.billing->quotaRemaining = std::max<std::int64_t>(0, user.billing->quotaRemaining - 1);
    }
}

// Records come back in the order they were added, which usageReport relies on to find the newest
// at the end.
std::vector<RewriteRecord> ServiceState::rewrites(const std::string& userId) const {
    std::lock_guard lock(mutex_);
    const auto found = rewrites_.find(userId);
    return found == rewrites_.end() ? std::vector<RewriteRecord>{} : found->second;
}

}  // namespace tavlen::devserver
