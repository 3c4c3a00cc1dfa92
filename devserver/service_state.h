#pragma once
// Everything the service double remembers between requests: users, sessions, browser sign-ins
// and completed rewrites. Every member function may be called from any thread.

#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <vector>

#include "devserver/account.h"

namespace tavlen::devserver {

using Clock = std::function<TimePoint()>;

// The answer to a code exchange or a poll.
struct SignInOutcome {
    enum class Kind { pending, granted, rejected };
    Kind kind = Kind::pending;
    std::optional<IssuedSession> session;  // when granted
    std::string message;                   // when rejected

    static SignInOutcome granted(IssuedSession session) { return {Kind::granted, std::move(session), {}}; }
    static SignInOutcome rejected(std::string message) {
        return {Kind::rejected, std::nullopt, std::move(message)};
    }
};

class ServiceState {
public:
    static constexpr const char* defaultUserId = "user-1";

    explicit ServiceState(Clock clock);

    // Forgets everything and starts again with the default user.
    void reset();

    TimePoint now() const { return clock_(); }

    User updateUser(const UserUpdate& update);
    std::optional<User> user(const std::string& id) const;
    // Browser sign-ins sign in as this user from now on; an unknown id gets a default user.
    void setSignInUser(const std::string& id);

    IssuedSession issueSession(const std::string& userId);
    std::optional<User> userForToken(const std::string& token) const;
    bool revoke(const std::string& token);

    // Records the challenge of a browser sign-in, approves it and returns its single-use code.
    std::string approveSignIn(const std::string& state, const std::string& codeChallenge);
    SignInOutcome exchange(const std::string& code, const std::string& state, const std::string& verifier);
    SignInOutcome poll(const std::string& state, const std::string& verifier);

    std::optional<User> completeOnboarding(const std::string& userId);
    // True for the first claim of a user, and again when that same completion is claimed twice.
    bool claimFirstRewrite(const std::string& userId, const std::string& completionId);

    // Adds the record and counts it against the user's quota.
    void recordRewrite(const std::string& userId, RewriteRecord record);
    std::vector<RewriteRecord> rewrites(const std::string& userId) const;

private:
    struct SignIn {
        std::string challenge;
        std::string code;
        std::string userId;
        bool used = false;
    };

    User& userLocked(const std::string& id);
    std::string randomText(std::size_t bytes);
    IssuedSession issueSessionLocked(const std::string& userId);
    SignInOutcome grantLocked(SignIn& signIn, const std::string& verifier);

    Clock clock_;
    mutable std::mutex mutex_;
    std::mt19937_64 random_;
    std::map<std::string, User> users_;
    std::string signInUserId_;
    std::map<std::string, std::string> sessions_;          // token -> user id
    std::map<std::string, SignIn> signIns_;                // state -> sign-in
    std::map<std::string, std::string> firstCompletions_;  // user id -> completion id
    std::map<std::string, std::vector<RewriteRecord>> rewrites_;
    std::uint64_t nextRewriteNumber_ = 1;
};

}  // namespace tavlen::devserver
