// How much of an answer the HTTP client keeps: up to the request's cap, whether a length announced
// a longer answer or only its end would. A longer answer fails the request, or, where the request
// says so, stands on its status with its body cut at the cap; it never fills the memory.
#include <gtest/gtest.h>

#include <string>

#include "DideDor/transport/bounded_json.h"
#include "DideDor/transport/http_transfer.h"
#include "tests/DideDor/api_test_support.h"

namespace didedor::testing {
namespace {

constexpr size_t kCap = 1000;

class AnswerCapTest : public ApiTest {
protected:
    std::string remoteConfigPath() const { return std::string("/array/") + kToken + "/config"; }
};

// One transfer run to its end by libcurl alone, so that what it kept can be looked at afterwards,
// once for each meaning a longer answer can have. The silence clock stands still: how soon the
// double answers is no part of these tests.
TEST_F(AnswerCapTest, ATransferKeepsAtMostItsCapAndALongerAnswerFailsItOrIsCutThere) {
    struct Case {
        const char* name;
        tavlen::devserver::ScriptedResponse answer;
        bool longer;
        // The double then compresses the answer: its announced length is not what it decodes to.
        bool acceptGzip = false;
    };
    const Case cases[] = {
        {"exactly the cap, announced", answerBody(200, std::string(kCap, 'x')), false},
        {"exactly the cap, unannounced", unannouncedAnswer(200, kCap), false},
        {"one byte more, announced", answerBody(200, std::string(kCap + 1, 'x')), true},
        {"one byte more, unannounced", unannouncedAnswer(200, kCap + 1), true},
        {"1 MiB, unannounced", unannouncedAnswer(200, size_t{1} << 20), true},
        {"a refusal of 1 MiB, unannounced", unannouncedAnswer(500, size_t{1} << 20), true},
        {"a refusal of 1 MiB, announced", answerBody(413, std::string(size_t{1} << 20, 'x')), true},
        {"1 MiB compressed to a short announced length", answerBody(200, std::string(size_t{1} << 20, 'x')),
         true, true},
    };
    const LibcurlFunctions* curl = libcurl();
    ASSERT_NE(curl, nullptr) << libcurlError();
    for (const AnswerUse answerUse : {AnswerUse::wholeBody, AnswerUse::status}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) +
                         (answerUse == AnswerUse::wholeBody ? ", whole body used" : ", status used"));
            script(remoteConfigPath(), {c.answer});
            DideDorHttpRequest request;
            request.url = server.baseUrl() + remoteConfigPath();
            request.maxAnswerBytes = kCap;
            request.answerUse = answerUse;
            if (c.acceptGzip) {
                request.setValue("Accept-Encoding", "gzip");
            }
            DideDorHttpTransfer transfer(*curl, request, "", {}, standingClock);
            const CURLcode result = curl->easy_perform(transfer.handle());

            EXPECT_LE(transfer.answerBytesKept(), kCap);
            const auto response = transfer.response(result);
            const auto error = transfer.error(result);
            if (c.longer && answerUse == AnswerUse::wholeBody) {
                EXPECT_FALSE(response) << "no answer cut short is handed on";
                ASSERT_TRUE(error);
                EXPECT_EQ(error->kind, DideDorApiError::Kind::transport);
                EXPECT_EQ(error->code, DideDorUrlErrorCode::dataLengthExceedsMaximum);
                EXPECT_EQ(error->description, "the answer was larger than 1000 bytes");
            } else {
                ASSERT_TRUE(response) << curl->easy_strerror(result);
                EXPECT_EQ(response->statusCode, c.answer.status.value_or(0));
                EXPECT_EQ(response->body, std::string(kCap, 'x'));
                EXPECT_FALSE(error);
            }
        }
    }
}

// An answer beyond the read limit fails like no answer at all, and a flags request does not ask
// again for an answer that would be as large.
TEST_F(AnswerCapTest, ReadRequestsFailAnAnswerBeyondTheReadLimitWithoutRetrying) {
    const size_t hostile = size_t{16} << 20;
    const auto api = makeApi([](DideDorConfig& config) { config.featureFlagRequestMaxRetries = 3; });
    const std::string expected =
        "the answer was larger than " + std::to_string(kAnswerJsonLimits.maxBytes) + " bytes";
    for (const bool whole : {false, true}) {
        SCOPED_TRACE(whole ? "sent whole" : "sent in chunks");
        const auto hugeAnswer =
            whole ? answerBody(200, std::string(hostile, 'x')) : unannouncedAnswer(200, hostile);
        server.control().clearRequests();
        script("/flags", {hugeAnswer});
        script(remoteConfigPath(), {hugeAnswer});

        Awaited<JsonOutcome> flags;
        api->flags("user-42", std::nullopt, std::nullopt, {}, nlohmann::json::object(), std::nullopt,
                   completeInto(flags));
        Awaited<JsonOutcome> remoteConfig;
        api->remoteConfig(completeInto(remoteConfig));
        for (const auto& outcome : {flags.wait(), remoteConfig.wait()}) {
            ASSERT_TRUE(outcome && outcome->error);
            EXPECT_FALSE(outcome->json);
            EXPECT_EQ(outcome->error->kind, DideDorApiError::Kind::transport);
            EXPECT_EQ(outcome->error->code, DideDorUrlErrorCode::dataLengthExceedsMaximum);
            EXPECT_EQ(outcome->error->description, expected);
        }
        EXPECT_EQ(server.control().requests("/flags").size(), 1u);
    }
}

}  // namespace
}  // namespace didedor::testing
