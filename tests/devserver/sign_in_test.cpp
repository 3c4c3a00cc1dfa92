// Browser sign-in against the service double: the page approves the state and hands back a code,
// the code is exchanged once with the verifier whose S256 challenge opened the page.
#include <nlohmann/json.hpp>

#include "devserver/code_challenge.h"
#include "tests/devserver/event_stream_reader.h"

namespace tavlen::devserver::testing {
namespace {

// The example pair of RFC 7636, appendix B.
constexpr const char* verifier = "dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk";
// Base64url of the SHA-256 of `verifier`, without padding. openSignInPage sends this value, so a
// sign-in below has to present `verifier` to succeed.
constexpr const char* challenge = "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM";

// What a redirect carries back. Code and state stay separate members so that a test can join a
// real code to a foreign state.
struct Callback {
    std::string code;
    std::string state;
};

class SignInTest : public DevServerTest {
protected:
    // Stops at the 302 and reads code and state out of its Location, since the target is an app
    // scheme and not a page to load. `state` goes into the URL unescaped, so pass plain URL
    // characters.
    Callback openSignInPage(const std::string& path, const std::string& state) {
        const auto page = http->Get(path + "?client=macos&state=" + state + "&code_challenge=" + challenge);
        EXPECT_EQ(page->status, 302);
        const std::string location = page->get_header_value("Location");
        constexpr std::string_view prefix = "vivurevavo://auth/callback?";
        // Searching backwards from position 0 can match at the very start alone, so this is a
        // prefix test. It is an EXPECT because ASSERT macros need a function returning void.
        EXPECT_EQ(location.rfind(prefix, 0), 0u) << location;
        httplib::Params query;
        httplib::detail::parse_query_text(location.substr(prefix.size()), query);
        return {query.find("code")->second, query.find("state")->second};
    }

    httplib::Result post(const std::string& path, const nlohmann::json& body) {
        return http->Post(path, body.dump(), "application/json");
    }

    httplib::Result exchange(const Callback& callback, const std::string& codeVerifier) {
        return post("/api/native/exchange",
                    {{"code", callback.code}, {"state", callback.state}, {"code_verifier", codeVerifier}});
    }

    httplib::Result poll(const std::string& state, const std::string& codeVerifier) {
        return post("/api/native/poll", {{"state", state}, {"code_verifier", codeVerifier}});
    }
};

// Expects a body shaped like {"error":{"code":"..."}}; parse throws on text that is not JSON.
std::string errorCode(const httplib::Result& result) {
    return nlohmann::json::parse(result->body)["error"]["code"].get<std::string>();
}

TEST(CodeChallenge, MatchesTheStandardsExample) {
    EXPECT_EQ(codeChallengeFor(verifier), challenge);
}

TEST_F(SignInTest, CodeFromEitherPageIsExchangedOnceWithTheRightVerifier) {
    for (const std::string path : {"/login", "/signup"}) {
        SCOPED_TRACE(path);
        const Callback callback = openSignInPage(path, "state-" + path.substr(1));
        ASSERT_EQ(callback.state, "state-" + path.substr(1));

        // The refused tries come first on purpose: the 200 that follows for the same callback
        // shows that a wrong verifier or state does not use up the code.
        const auto wrongVerifier = exchange(callback, std::string(verifier) + "x");
        EXPECT_EQ(wrongVerifier->status, 400);
        EXPECT_EQ(errorCode(wrongVerifier), "invalid_grant");
        EXPECT_EQ(exchange({callback.code, "another-state"}, verifier)->status, 400);

        const auto granted = exchange(callback, verifier);
        ASSERT_EQ(granted->status, 200);
        const auto session = nlohmann::json::parse(granted->body);
        EXPECT_EQ(session["user"]["id"], ServiceState::defaultUserId);
        EXPECT_TRUE(session["shouldShowOnboarding"].is_boolean());
        EXPECT_TRUE(session["expiresAt"].is_string());

        const auto me = http->Get("/api/native/me", bearer(session["token"].get<std::string>()));
        EXPECT_EQ(me->status, 200);

        // Repeats the granted request unchanged, so the 400 can come just from the code being
        // spent.
        const auto reused = exchange(callback, verifier);
        EXPECT_EQ(reused->status, 400);
        EXPECT_EQ(errorCode(reused), "invalid_grant");
    }
}

TEST_F(SignInTest, PollIsPendingUntilThePageApprovesThenGrantsOnce) {
    // A state no page has approved yet is answered with 202, not with an error.
    EXPECT_EQ(poll("polled", verifier)->status, 202);

    server.control().setSignInUser("user-2");
    // The returned code is dropped, because polling identifies the sign-in by state and verifier.
    openSignInPage("/login", "polled");
    EXPECT_EQ(poll("polled", "wrong-verifier")->status, 400);

    const auto granted = poll("polled", verifier);
    ASSERT_EQ(granted->status, 200);
    EXPECT_EQ(nlohmann::json::parse(granted->body)["user"]["id"], "user-2");

    // After the grant the state does not fall back to pending: 400, not 202.
    EXPECT_EQ(poll("polled", verifier)->status, 400);
}

TEST_F(SignInTest, PageWithoutStateOrChallengeIsRefused) {
    EXPECT_EQ(http->Get("/login?client=macos&state=only-state")->status, 400);
    EXPECT_EQ(http->Get(std::string("/login?client=macos&code_challenge=") + challenge)->status, 400);
}

TEST_F(SignInTest, ExchangeWithoutVerifierIsABadRequest) {
    // The code "c" was never issued, yet the answer is bad_request and not invalid_grant: the
    // absent verifier decides.
    const auto result = post("/api/native/exchange", {{"code", "c"}, {"state", "s"}});
    EXPECT_EQ(result->status, 400);
    EXPECT_EQ(errorCode(result), "bad_request");
}

}  // namespace
}  // namespace tavlen::devserver::testing
