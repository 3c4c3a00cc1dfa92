// The account API: the user, onboarding, the first-rewrite claim, logout and the usage report
// built from the rewrites the server saw.
#include <nlohmann/json.hpp>

#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

// Adds JSON helpers that send a session's bearer header with each request.
class AccountApiTest : public DevServerTest {
protected:
    // A wrong status is reported but does not stop the test. With exceptions turned off, a body
    // that is not JSON parses to a discarded value, and the caller's own checks then fail.
    nlohmann::json getJson(const std::string& path, const std::string& session, int expectedStatus = 200) {
        const auto result = http->Get(path, bearer(session));
        EXPECT_EQ(result->status, expectedStatus) << path;
        return nlohmann::json::parse(result->body, nullptr, false);
    }

    httplib::Result postJson(const std::string& path, const std::string& session,
                             const nlohmann::json& body) {
        return http->Post(path, bearer(session), body.dump(), "application/json");
    }
};

// Changes made through the control interface must show up in the next request, without a new
// session being needed.
TEST_F(AccountApiTest, MeCarriesTheUserAsControlSetIt) {
    UserUpdate update;
    update.emailVerified = false;
    update.plan = "premium";
    update.image = "https://example.test/a.png";
    server.control().updateUser(update);

    const nlohmann::json me = getJson("/api/native/me", token());
    EXPECT_EQ(me["user"]["emailVerified"], false);
    EXPECT_EQ(me["user"]["image"], "https://example.test/a.png");
    EXPECT_EQ(me["user"]["billing"]["plan"], "premium");
    EXPECT_EQ(me["user"]["billing"]["periodEndsAt"], "2025-04-01T00:00:00Z");
    for (const char* key : {"quotaLimit", "quotaUsed", "quotaRemaining", "maxInputChars"}) {
        EXPECT_TRUE(me["user"]["billing"][key].is_number_integer()) << key;
    }
    EXPECT_EQ(me["shouldShowOnboarding"], true);

    // Data the user lacks is left out of the answer altogether; a null would still satisfy
    // contains.
    UserUpdate withoutPlan;
    withoutPlan.hasBilling = false;
    withoutPlan.image = "";
    server.control().updateUser(withoutPlan);
    const nlohmann::json bare = getJson("/api/native/me", token());
    EXPECT_FALSE(bare["user"].contains("billing"));
    EXPECT_FALSE(bare["user"].contains("image"));
}

TEST_F(AccountApiTest, OnboardingCompletionClearsTheFlag) {
    const std::string session = token();
    const auto completed =
        http->Post("/api/native/onboarding/complete", bearer(session), "", "application/json");
    ASSERT_EQ(completed->status, 200);
    EXPECT_EQ(nlohmann::json::parse(completed->body)["shouldShowOnboarding"], false);
    // Asks again through a separate request, to show that the server stored the change and did not
    // merely echo it.
    EXPECT_EQ(getJson("/api/native/me", session)["shouldShowOnboarding"], false);
}

// A claim is remembered by user and completion id: the first id a user sends wins, and any other
// id from that user is refused.
TEST_F(AccountApiTest, FirstRewriteIsClaimedOncePerUser) {
    const std::string first = token();
    const std::string other = server.control().issueSession("user-2").token;
    const auto claim = [&](const std::string& session, const char* completion) {
        const auto result = postJson("/api/native/analytics/first-rewrite-completed", session,
                                     {{"completionId", completion}});
        EXPECT_EQ(result->status, 200);
        return nlohmann::json::parse(result->body)["isFirstRewrite"].get<bool>();
    };
    EXPECT_TRUE(claim(first, "0f8fad5b-d9cb-469f-a165-70867728950e"));
    EXPECT_FALSE(claim(first, "7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    EXPECT_TRUE(claim(first, "0f8fad5b-d9cb-469f-a165-70867728950e")) << "a retried claim keeps its answer";
    // The id refused for the first user is granted here, so claims of different users do not
    // interfere.
    EXPECT_TRUE(claim(other, "7c9e6679-7425-40de-944b-e07fc1f90ae7"));
    // A body without a completionId is rejected with 400.
    EXPECT_EQ(
        postJson("/api/native/analytics/first-rewrite-completed", first, nlohmann::json::object())->status,
        400);
}

TEST_F(AccountApiTest, LogoutEndsTheSession) {
    const std::string session = token();
    const auto logout = http->Post("/api/native/logout", bearer(session), "", "application/json");
    EXPECT_EQ(logout->status, 204);
    EXPECT_TRUE(logout->body.empty());
    // The same token is refused after logout, and the refusal still carries a JSON error body.
    EXPECT_EQ(getJson("/api/native/me", session, 401)["error"]["code"], "unauthorized");
}

// Records three rewrites at two points in time, then checks totals, per-tone counts, the daily
// series and the recent list against them.
TEST_F(AccountApiTest, UsageReportSumsTheRecordedRewrites) {
    const std::string session = token();
    // Fifty hours before 2025-03-01 12:00 UTC is 2025-02-27 10:00 UTC, or 11:00 in Berlin: not
    // today, but within the last 7 days.
    now = fixedNow - std::chrono::hours(50);
    ASSERT_EQ(rewrite(session, "hello there", "casual")->status, 200);
    now = fixedNow;
    ASSERT_EQ(rewrite(session, "it is really very short", "concise")->status, 200);
    ASSERT_EQ(rewrite(session, "just fine", "concise")->status, 200);

    // The slash in the zone name is percent-encoded. The zone decides which calendar day a rewrite
    // falls on.
    const nlohmann::json report = getJson("/api/native/usage?timeZone=Europe%2FBerlin", session);
    const nlohmann::json& summary = report["summary"];
    EXPECT_EQ(summary["totalRewrites"], 3);
    EXPECT_EQ(summary["todayRewrites"], 2);
    EXPECT_EQ(summary["last7DaysRewrites"], 3);
    EXPECT_EQ(summary["last30DaysRewrites"], 3);
    EXPECT_EQ(summary["favoriteTone"], "concise");
    EXPECT_EQ(summary["inputWordCount"], 2 + 5 + 2);
    // The concise rewrites drop words, 5 to 3 and 2 to 1, while the casual one keeps its 2. That
    // is also why the character delta below is negative.
    EXPECT_EQ(summary["outputWordCount"], 2 + 3 + 1);
    EXPECT_EQ(summary["netCharDelta"],
              summary["outputCharCount"].get<int>() - summary["inputCharCount"].get<int>());
    EXPECT_LT(summary["netCharDelta"], 0);

    ASSERT_EQ(report["tones"].size(), 2u);
    // Casual comes first with one rewrite against two, so the list is not ordered by falling
    // count.
    EXPECT_EQ(report["tones"][0]["tone"], "casual");
    EXPECT_EQ(report["tones"][1]["tone"], "concise");
    EXPECT_EQ(report["tones"][1]["rewriteCount"], 2);

    // Seven calendar days, oldest first and ending today: index 6 is 1 March, index 4 is 27
    // February and index 0 is 23 February.
    ASSERT_EQ(report["days"].size(), 7u);
    EXPECT_EQ(report["days"][6], (nlohmann::json{{"date", "2025-03-01"}, {"rewriteCount", 2}}));
    EXPECT_EQ(report["days"][4], (nlohmann::json{{"date", "2025-02-27"}, {"rewriteCount", 1}}));
    EXPECT_EQ(report["days"][0]["date"], "2025-02-23");

    // Newest first, the reverse of the daily series.
    ASSERT_EQ(report["recent"].size(), 3u);
    EXPECT_EQ(report["recent"][0]["tone"], "concise");
    EXPECT_EQ(report["recent"][0]["createdAt"], "2025-03-01T12:00:00Z");
    EXPECT_EQ(report["recent"][2]["tone"], "casual");
    // Both rewrites were made at the same clock time, so only the id tells them apart.
    EXPECT_NE(report["recent"][0]["id"], report["recent"][1]["id"]);
    // Each rewrite uses one unit of quota, whatever its tone or day.
    EXPECT_EQ(report["billing"]["quotaUsed"], 3);
}

// With no rewrites the favorite tone is present but null, and the daily series still has its full
// seven entries.
TEST_F(AccountApiTest, EmptyUsageReportHasNoFavoriteTone) {
    const nlohmann::json report = getJson("/api/native/usage?timeZone=UTC", token());
    EXPECT_TRUE(report["summary"]["favoriteTone"].is_null());
    EXPECT_TRUE(report["tones"].empty());
    EXPECT_TRUE(report["recent"].empty());
    EXPECT_EQ(report["days"].size(), 7u);
}

// The session is valid, so the 404 concerns the path alone, and it uses the same error shape as
// the 401 after logout.
TEST_F(AccountApiTest, UnknownEndpointAnswersNotFoundInTheErrorBody) {
    EXPECT_EQ(getJson("/api/native/nothing", token(), 404)["error"]["code"], "not_found");
}

}  // namespace
}  // namespace tavlen::devserver::testing
