#pragma once
// The account records that the service double keeps: users with their plan and quota, issued
// sessions and the rewrites each user completed.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

namespace tavlen::devserver {

using TimePoint = std::chrono::system_clock::time_point;

struct Billing {
    std::string plan = "free";
    std::string status = "active";
    std::int64_t quotaLimit = 50;
    std::int64_t quotaUsed = 0;
    std::int64_t quotaRemaining = 50;
    std::string periodEndsAt;  // whole seconds, UTC; the first day of the next month when created
    std::int64_t maxInputChars = 2000;
    std::optional<std::string> upgradeUrl;  // none: the double's own "/upgrade" page
};

struct User {
    std::string id;
    std::string name;
    std::string email;
    bool emailVerified = true;
    std::optional<std::string> image;
    std::optional<Billing> billing = Billing{};
    bool shouldShowOnboarding = true;
};

// A change to a user. Fields left empty keep their value; a user that does not exist yet starts
// from the defaults above.
struct UserUpdate {
    std::optional<std::string> id;  // none: the user that browser sign-ins sign in as
    std::optional<std::string> name;
    std::optional<std::string> email;
    std::optional<bool> emailVerified;
    std::optional<std::string> image;  // an empty text removes the image
    std::optional<bool> shouldShowOnboarding;
    std::optional<bool> hasBilling;  // false removes the plan, and with it every quota check
    std::optional<std::string> plan;
    std::optional<std::string> status;  // any value but "active" refuses rewrites with 402
    std::optional<std::int64_t> quotaLimit;
    std::optional<std::int64_t> quotaUsed;
    std::optional<std::int64_t> quotaRemaining;
    std::optional<std::string> periodEndsAt;
    std::optional<std::int64_t> maxInputChars;
    std::optional<std::string> upgradeUrl;
};

struct IssuedSession {
    std::string token;
    std::string expiresAt;
    User user;
};

struct RewriteRecord {
    std::string id;
    std::string tone;  // the tone's raw value
    std::int64_t inputCharCount = 0;
    std::int64_t outputCharCount = 0;
    std::int64_t inputWordCount = 0;
    std::int64_t outputWordCount = 0;
    TimePoint createdAt;
};

}  // namespace tavlen::devserver
