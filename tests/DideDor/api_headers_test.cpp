// Custom headers: added only for the configured host, never over the fixed ones, and withheld
// from redirects that leave that host.
#include <gtest/gtest.h>

#include "DideDor/transport/redirect_header_stripper.h"
#include "tests/DideDor/api_test_support.h"

namespace didedor::testing {
namespace {

// Only X-Team is free to go out; the other three collide with headers the client sets itself. Two
// of them differ from the fixed names in letter case, so a comparison that minds case would let
// them through.
const std::map<std::string, std::string> kCustomHeaders = {{"X-Team", "blue"},
                                                           {"CONTENT-TYPE", "text/plain"},
                                                           {"user-agent", "spoofed"},
                                                           {"Content-Encoding", "br"}};

void useCustomHeaders(DideDorConfig& config) {
    config.requestHeaders = kCustomHeaders;
}

TEST_F(ApiTest, ASessionHasARedirectFilterOnlyWithCustomHeaders) {
    EXPECT_FALSE(makeApi()->session().hasRedirectFilter());
    EXPECT_TRUE(makeApi(useCustomHeaders)->session().hasRedirectFilter());
}

TEST_F(ApiTest, CustomHeadersGoOnlyToTheConfiguredHostAndNeverReplaceFixedOnes) {
    const auto api = makeApi(useCustomHeaders);
    EXPECT_EQ(uploadBatch(*api, {makeEvent("e")}).statusCode, 200);
    const auto request = server.control().requests("/batch").at(0);
    EXPECT_EQ(request.header("X-Team"), "blue");
    EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
    EXPECT_EQ(request.header("User-Agent"), "didedor-ios/3.66.1");
    EXPECT_EQ(request.header("Content-Encoding"), "gzip");

    // Calls the step directly, since no request needs to be sent: for a foreign host the headers
    // must stay empty, without even X-Team.
    DideDorHttpRequest elsewhere{"GET", "https://assets.example/array/x/config", {}, 10};
    api->applyCustomHeaders(elsewhere);
    EXPECT_TRUE(elsewhere.headers.empty());

    // A value the request already has wins over the configured one, although the names differ in
    // case: x-team stays "red", and no second entry with "blue" is added.
    DideDorHttpRequest ownValue{"GET", server.baseUrl() + "/flags", {{"x-team", "red"}}, 10};
    api->applyCustomHeaders(ownValue);
    EXPECT_EQ(ownValue.headers, (DideDorHttpHeaders{{"x-team", "red"}}));
}

TEST_F(ApiTest, ASessionConfigurationKeepsItsHeadersExceptTheThreeFixedOnes) {
    const auto api = makeApi([](DideDorConfig& config) {
        config.urlSessionConfiguration = DideDorUrlSessionConfiguration{
            {{"X-Proxy-Route", "eu"}, {"user-agent", "host/1.0"}, {"Accept-Encoding", "br"}}};
    });
    EXPECT_EQ(uploadBatch(*api, {makeEvent("e")}).statusCode, 200);
    const auto request = server.control().requests("/batch").at(0);
    EXPECT_EQ(request.header("X-Proxy-Route"), "eu");
    EXPECT_EQ(request.header("User-Agent"), "didedor-ios/3.66.1");
    EXPECT_EQ(request.header("Accept-Encoding"), "gzip");
}

TEST_F(ApiTest, ARedirectOnTheSameHostKeepsTheCustomHeaders) {
    const auto api = makeApi(useCustomHeaders);
    // Status 308 obliges the client to repeat the method and the body. The script holds one
    // answer, so the second request is accepted: two requests arrive, but only one upload is
    // recorded.
    script("/batch", {redirectTo(server.baseUrl() + "/batch", 308)});
    EXPECT_EQ(uploadBatch(*api, {makeEvent("e")}).statusCode, 200);
    const auto requests = server.control().requests("/batch");
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].header("X-Team"), "blue");
    EXPECT_EQ(server.control().analytics().uploads("batch").size(), 1u);
}

TEST_F(ApiTest, ARedirectToAnotherHostCarriesNoCustomHeaderButEverythingElse) {
    // A second loopback address counts as another host while the traffic stays on this machine.
    tavlen::devserver::DevServer otherHost({.address = "127.0.0.2"});
    otherHost.start();
    const auto api = makeApi(useCustomHeaders);
    script("/batch", {redirectTo(otherHost.baseUrl() + "/batch")});

    EXPECT_EQ(uploadBatch(*api, {makeEvent("e")}).statusCode, 200);

    const auto arrived = otherHost.control().requests("/batch");
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].header("X-Team"), "");
    EXPECT_EQ(arrived[0].header("User-Agent"), "didedor-ios/3.66.1");
    EXPECT_EQ(arrived[0].header("Content-Encoding"), "gzip");
    // The batch itself must survive the redirect, not just the headers; the other server records
    // it as an upload.
    EXPECT_EQ(otherHost.control().analytics().uploads("batch").size(), 1u);
}

TEST_F(ApiTest, EndlessRedirectsEndInAnError) {
    const auto api = makeApi();
    // One redirect more than allowed: the client follows kMaxRedirects of them and has to refuse
    // the last. With a shorter script the double would run out of redirects and accept the batch.
    std::vector<tavlen::devserver::ScriptedResponse> loop(DideDorHttpSession::kMaxRedirects + 1,
                                                          redirectTo(server.baseUrl() + "/batch"));
    script("/batch", loop);
    const DideDorUploadInfo info = uploadBatch(*api, {makeEvent("e")});
    ASSERT_TRUE(info.error);
    EXPECT_EQ(info.error->code, DideDorUrlErrorCode::httpTooManyRedirects);
}

TEST(RedirectHeaderStripperTest, RemovesExactlyTheCustomNamesWhenTheHostChanges) {
    const DideDorRedirectHeaderStripper stripper("ingest.example", {"X-Team", "X-Trace"});
    const DideDorHttpHeaders headers = {{"x-team", "blue"}, {"X-Trace", "1"}, {"Content-Encoding", "gzip"}};

    // Only the host decides: the path differs from that of any earlier request, yet all three
    // headers stay.
    const auto sameHost =
        stripper.willPerformRedirection({"POST", "https://ingest.example/v2/batch", headers, 10});
    EXPECT_EQ(sameHost.headers, headers);

    const auto otherHost =
        stripper.willPerformRedirection({"POST", "https://evil.example/batch", headers, 10});
    // The name given as X-Team also removes x-team, so letter case does not matter.
    // Content-Encoding stays because it was not listed.
    EXPECT_EQ(otherHost.headers, (DideDorHttpHeaders{{"Content-Encoding", "gzip"}}));

    // Without a configured host, no target can match it, so the custom names are removed
    // everywhere. Of the three headers only x-team is listed here, which leaves X-Trace and
    // Content-Encoding: 3 - 1 = 2.
    const DideDorRedirectHeaderStripper hostless(std::nullopt, {"X-Team"});
    EXPECT_EQ(hostless.willPerformRedirection({"GET", "https://ingest.example/", headers, 10}).headers.size(),
              2u);
}

}  // namespace
}  // namespace didedor::testing
