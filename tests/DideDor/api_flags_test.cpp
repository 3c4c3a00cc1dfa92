// The flags and remote-configuration requests on the wire, and which failures the flags request
// retries.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

#include "DideDor/platform/system_info.h"
#include "DideDor/transport/feature_flag_properties.h"
#include "tests/DideDor/api_test_support.h"

namespace didedor::testing {
namespace {

// Sends one flags request for user-42 without groups and blocks until its outcome is there. When
// the wait yields none, the result has neither json nor error, so a test that expects one of them
// fails at its own check.
JsonOutcome requestFlags(DideDorApi& api, const nlohmann::json& personProperties = nlohmann::json::object(),
                         const std::optional<nlohmann::json>& groupProperties = std::nullopt,
                         const std::optional<std::string>& anonymousId = std::nullopt,
                         const std::optional<std::string>& deviceId = std::nullopt) {
    Awaited<JsonOutcome> outcome;
    api.flags("user-42", anonymousId, deviceId, {}, personProperties, groupProperties, completeInto(outcome));
    return outcome.wait().value_or(JsonOutcome{});
}

TEST_F(ApiTest, AMinimalFlagsBodyHoldsExactlyTokenIdGroupsAndTimeZone) {
    // The empty list keeps evaluation_contexts out of the body. The comparison below covers the
    // whole object, so an additional key, such as an empty person_properties, would fail the test.
    const auto api =
        makeApi([](DideDorConfig& config) { config.evaluationContexts = std::vector<std::string>{}; });
    const JsonOutcome outcome = requestFlags(*api);
    EXPECT_TRUE(outcome.json);
    EXPECT_FALSE(outcome.error);

    const auto request = server.control().requests("/flags").at(0);
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.query.at("v"), "2");
    EXPECT_EQ(request.header("Content-Encoding"), "");
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body, (nlohmann::json{{"api_key", kToken},
                                    {"distinct_id", "user-42"},
                                    {"groups", nlohmann::json::object()},
                                    {"timezone", currentTimeZoneName()}}));
}

TEST_F(ApiTest, AFullFlagsBodyCarriesEveryOptionalKey) {
    const auto api =
        makeApi([](DideDorConfig& config) { config.evaluationContexts = std::vector<std::string>{"web"}; });
    Awaited<JsonOutcome> outcome;
    api->flags("user-42", "anon-1", "device-1", {{"company", "acme"}}, {{"plan", "pro"}},
               nlohmann::json{{"company", {{"size", 40}}}}, completeInto(outcome));
    outcome.wait();

    const auto body = nlohmann::json::parse(server.control().requests("/flags").at(0).body);
    EXPECT_EQ(body["$anon_distinct_id"], "anon-1");
    EXPECT_EQ(body["$device_id"], "device-1");
    EXPECT_EQ(body["groups"], (nlohmann::json{{"company", "acme"}}));
    EXPECT_EQ(body["person_properties"], (nlohmann::json{{"plan", "pro"}}));
    EXPECT_EQ(body["group_properties"], (nlohmann::json{{"company", {{"size", 40}}}}));
    // Braces around a lone string make a JSON array, here ["web"], while the braces above hold key
    // and value pairs and make objects.
    EXPECT_EQ(body["evaluation_contexts"], (nlohmann::json{"web"}));
    // The minimal body's four keys, of which groups is now filled, plus five optional ones: 4 + 5
    // = 9. The count catches a key that the checks above do not name.
    EXPECT_EQ(body.size(), 9u);
}

TEST_F(ApiTest, FlagsRequestsRetryOnlyTimeoutsLostConnections502And504WhileAttemptsRemain) {
    struct Case {
        const char* name;
        int64_t maxRetries;
        std::vector<tavlen::devserver::ScriptedResponse> answers;
        // Includes the first request, so one retry makes 2.
        size_t expectedRequests;
        bool succeeds;
    };
    // Each list scripts the answers in order; a request beyond its end gets the double's ordinary,
    // successful answer. So {504, 502} with two retries gives three requests and success, while
    // {502, 502} with one retry uses up both and fails. The 500 and 429 rows allow three retries,
    // so their single request shows that the status ended them, not the limit.
    const std::vector<Case> cases = {
        {"504 then success", 1, {answer(504)}, 2, true},
        {"502 twice", 1, {answer(502), answer(502)}, 2, false},
        {"lost connection then success", 1, {droppedConnection()}, 2, true},
        {"no retries allowed", 0, {answer(504)}, 1, false},
        {"500 is never retried", 3, {answer(500)}, 1, false},
        {"429 is never retried", 3, {answer(429)}, 1, false},
        {"two retries", 2, {answer(504), answer(502)}, 3, true},
    };
    for (const Case& test : cases) {
        // Each row counts its own requests; without the reset the counts would add up over the
        // table.
        server.control().reset();
        const auto api =
            makeApi([&](DideDorConfig& config) { config.featureFlagRequestMaxRetries = test.maxRetries; });
        script("/flags", test.answers);
        const JsonOutcome outcome = requestFlags(*api);
        EXPECT_EQ(server.control().requests("/flags").size(), test.expectedRequests) << test.name;
        EXPECT_EQ(outcome.json.has_value(), test.succeeds) << test.name;
        EXPECT_EQ(outcome.error.has_value(), !test.succeeds) << test.name;
    }
}

TEST_F(ApiTest, AFinalFlagsFailureNamesTheStatusAndWhereItWasRaised) {
    const auto api = makeApi();
    // The second answer's body appears in the error, so the last attempt is the one reported.
    // Another retry would find no scripted answer left and succeed, so the test also relies on the
    // default configuration allowing exactly one.
    script("/flags", {answer(504), answerBody(504, R"({"detail":"busy"})")});
    const JsonOutcome outcome = requestFlags(*api);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, DideDorApiError::Kind::internal);
    // Only the beginning is compared; what follows the colon after the source name is left open.
    EXPECT_TRUE(outcome.error->description.starts_with(
        R"(Error calling flags API: status: 504, body: {"detail":"busy"}. (DideDor/DideDorApi:)"))
        << outcome.error->description;
}

TEST_F(ApiTest, ATimedOutFlagsRequestIsRetried) {
    // The double never answers the first request. The connections' silence is measured on a clock
    // that stands still until the double holds that request and, from the read after the one that
    // sees it there (which may still count the request's last bytes sent), stands past the limit
    // for good: the first request times out, and its retry cannot, however slowly the double
    // answers it on a loaded machine.
    const auto readsSinceHeld = std::make_shared<std::atomic<int>>(0);
    const auto api = makeApi({}, 10, [this, readsSinceHeld] {
        const bool held = !server.control().requests("/flags").empty();
        // fetch_add returns the count before adding: the first read that sees the request gets 0
        // and leaves the clock at 0, the second gets 1 and moves it to 11 seconds, past the 10
        // given to makeApi. Reads before the request arrives are not counted, because the && stops
        // at held.
        const bool pastLimit = held && readsSinceHeld->fetch_add(1) > 0;
        return std::chrono::steady_clock::time_point(pastLimit ? std::chrono::seconds(11)
                                                               : std::chrono::seconds(0));
    });
    script("/flags", {delayedBy(std::chrono::hours(1))});
    const JsonOutcome outcome = requestFlags(*api);
    EXPECT_TRUE(outcome.json);
    EXPECT_EQ(server.control().requests("/flags").size(), 2u);
}

TEST_F(ApiTest, FlagsAnswersThatAreNotAnObjectGiveNothingOrTheReadError) {
    const auto api = makeApi();
    script("/flags", {answerBody(200, "[1,2]")});
    // Valid JSON of another type gives neither json nor error, so a missing error alone does not
    // mean a usable answer. A body that cannot be parsed gives an error of kind parse instead.
    const JsonOutcome array = requestFlags(*api);
    EXPECT_FALSE(array.json);
    EXPECT_FALSE(array.error);

    script("/flags", {answerBody(200, "")});
    const JsonOutcome empty = requestFlags(*api);
    EXPECT_FALSE(empty.json);
    ASSERT_TRUE(empty.error);
    EXPECT_EQ(empty.error->kind, DideDorApiError::Kind::parse);
}

// However large or malformed the rest of such an answer, it is not read.
TEST_F(ApiTest, AFlagsAnswerIsRefusedAtTheFirstFlagBeyondTheBound) {
    const auto api = makeApi();
    std::string answer = R"({"featureFlags":{)";
    // The loop includes the bound itself and so writes one flag too many: with 1000 allowed, f0 to
    // f1000 make 1001.
    for (size_t index = 0; index <= kMaxFeatureFlags; ++index) {
        answer += "\"f" + std::to_string(index) + "\":true,";
    }
    // What follows the last flag is not JSON. A parser that read on would fail there with a
    // different description from the one checked below.
    script("/flags", {answerBody(200, answer + " no JSON beyond this")});
    const JsonOutcome outcome = requestFlags(*api);
    EXPECT_FALSE(outcome.json);
    ASSERT_TRUE(outcome.error);
    EXPECT_EQ(outcome.error->kind, DideDorApiError::Kind::parse);
    EXPECT_EQ(outcome.error->description, "the answer is holding more than 1000 entries in featureFlags");
}

TEST_F(ApiTest, RemoteConfigComesFromTheAssetsHostForVendorHostsAndFromTheHostOtherwise) {
    // This request is only built, never sent, so the vendor's host is not contacted. Its ingestion
    // host is exchanged for the assets host, while the test server's address below is used as it
    // is.
    const auto vendor = std::make_shared<DideDorApi>(
        std::make_shared<DideDorConfig>(kToken, std::string(DideDorVendorHosts::euIngestion)));
    const auto vendorRequest = vendor->makeRemoteConfigRequest();
    ASSERT_TRUE(vendorRequest);
    EXPECT_EQ(vendorRequest->url, std::string(DideDorVendorHosts::euAssets) + "/array/" + kToken + "/config");

    const auto api = makeApi([](DideDorConfig& config) {
        config.requestHeaders = std::map<std::string, std::string>{{"X-Team", "blue"}};
    });
    Awaited<JsonOutcome> outcome;
    server.control().analytics().setRemoteConfig({{"hasFeatureFlags", false}});
    api->remoteConfig(completeInto(outcome));
    EXPECT_EQ(outcome.wait()->json, (nlohmann::json{{"hasFeatureFlags", false}}));
    // Taken from the requests on all paths, so this one must also be the first that was sent.
    const auto request = server.control().requests().at(0);
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.path, std::string("/array/") + kToken + "/config");
    EXPECT_EQ(request.header("X-Team"), "blue");
}

TEST_F(ApiTest, ARemoteConfigErrorStatusIsNotRetried) {
    const auto api = makeApi();
    script(std::string("/array/") + kToken + "/config", {answer(404)});
    Awaited<JsonOutcome> outcome;
    api->remoteConfig(completeInto(outcome));
    const auto result = outcome.wait();
    ASSERT_TRUE(result && result->error);
    EXPECT_TRUE(result->error->description.starts_with("Error calling the remote config API: status: 404"));
    EXPECT_EQ(server.control().requests().size(), 1u);
}

}  // namespace
}  // namespace didedor::testing
