/*
 * Turns the result of one upload attempt into a decision about its batch and checks that decision,
 * with no queue or network set up. decideUpload receives the answer, the batch size, the current
 * limits, the retry count and a predicate for retriable statuses. It finishes the batch, keeps it
 * with a pause, or on 413 returns smaller limits. The caller carries state between attempts: the
 * last test feeds the returned limits and retry count into the next call.
 */
#include <gtest/gtest.h>

#include "DideDor/transport/queue_endpoint.h"
#include "DideDor/transport/upload_outcome.h"

namespace didedor {
namespace {

// Makes an answer that did arrive: a status, no transport error and, if given, the Retry-After
// seconds.
DideDorUploadInfo status(int64_t code, std::optional<double> retryAfter = std::nullopt) {
    return {code, std::nullopt, retryAfter};
}

TEST(UploadOutcome, EachAnswerDeletesKeepsOrShrinksTheBatch) {
    const DideDorUploadInfo noAnswer{
        std::nullopt,
        DideDorApiError::transport(DideDorUrlErrorCode::cannotConnectToHost, "connection refused"),
        std::nullopt};
    const DideDorUploadInfo notFormed{
        std::nullopt, DideDorApiError::transport(DideDorUrlErrorCode::badURL, "bad URL"), std::nullopt};
    struct Case {
        const char* name;
        DideDorUploadInfo info;
        int64_t retryCount;
        bool finished;
        std::optional<double> pause;
    };
    // The back-off is one second more than the retry count, up to 30: a count of 2 gives 3 s, a
    // count of 40 gives 30 s. Retry-After counts only when it is longer: 120 beats 1, but 0.5
    // loses to 5. A transport error is retried like a server error, except for a bad URL, which
    // would fail the same way each time.
    const Case cases[] = {
        {"200", status(200), 2, true, std::nullopt},
        {"400 is final", status(400), 0, true, std::nullopt},
        {"no answer", noAnswer, 0, false, 1.0},
        {"request never formed (malformed URL)", notFormed, 0, true, std::nullopt},
        {"-1", status(-1), 1, false, 2.0},
        {"503, third failure", status(503), 2, false, 3.0},
        {"503 with Retry-After 120", status(503, 120), 0, false, 120.0},
        {"429 asking less than the back-off", status(429, 0.5), 4, false, 5.0},
        {"the back-off stops growing at 30 s", status(500), 40, false, 30.0},
        {"408", status(408), 0, false, 1.0},
        {"301 for events", status(301), 0, false, 1.0},
        {"501 for events is final", status(501), 0, true, std::nullopt},
        {"507 for events", status(507), 0, false, 1.0},
    };
    for (const Case& testCase : cases) {
        const UploadOutcome outcome =
            decideUpload(testCase.info, 50, {50, 20}, testCase.retryCount, isRetriableEventStatus);
        EXPECT_EQ(outcome.finished, testCase.finished) << testCase.name;
        EXPECT_EQ(outcome.pauseSeconds, testCase.pause) << testCase.name;
        // A finished batch starts the next one from a count of zero; a kept one raises the count,
        // which lengthens the next pause.
        EXPECT_EQ(outcome.retryCount, testCase.finished ? 0 : testCase.retryCount + 1) << testCase.name;
        EXPECT_FALSE(outcome.limits) << testCase.name;
    }
}

// Logs and events disagree on two statuses: 501 is retried for logs but final for events, and 301
// the other way round.
TEST(UploadOutcome, LogsRetryEveryServerErrorButNotRedirects) {
    EXPECT_TRUE(isRetriableLogsStatus(501));
    EXPECT_TRUE(isRetriableLogsStatus(429));
    EXPECT_FALSE(isRetriableLogsStatus(301));
    EXPECT_FALSE(isRetriableLogsStatus(413));
}

// Each 413 halves both limits, rounding down: the cap goes 50, 25, 12 and flushAt 20, 10, 5.
TEST(UploadOutcome, A413HalvesTheBatchDownToOneRecordWhichAloneIsDropped) {
    UploadOutcome outcome = decideUpload(status(413), 50, {50, 20}, 0, isRetriableEventStatus);
    EXPECT_FALSE(outcome.finished);
    ASSERT_TRUE(outcome.limits);
    EXPECT_EQ(outcome.limits->cap, 25);
    EXPECT_EQ(outcome.limits->flushAt, 10);

    outcome = decideUpload(status(413), 25, *outcome.limits, outcome.retryCount, isRetriableEventStatus);
    EXPECT_EQ(outcome.limits->cap, 12);
    EXPECT_EQ(outcome.limits->flushAt, 5);

    // Repeated halvings never empty the queue: they end at one record, and only it is dropped.
    BatchLimits limits = *outcome.limits;
    int64_t retries = outcome.retryCount;
    // The batch follows the cap through 12, 6, 3 and 1. The loop ends only because each 413 lowers
    // the cap, and flushAt must stop at 1 rather than reach 0.
    for (size_t batch = 12; batch > 1; batch = static_cast<size_t>(limits.cap)) {
        outcome = decideUpload(status(413), batch, limits, retries, isRetriableEventStatus);
        ASSERT_FALSE(outcome.finished) << batch;
        limits = *outcome.limits;
        retries = outcome.retryCount;
    }
    EXPECT_EQ(limits.cap, 1);
    EXPECT_EQ(limits.flushAt, 1);
    // One record cannot be split, so a 413 now finishes the batch, and the retry count returns to
    // zero.
    outcome = decideUpload(status(413), 1, limits, retries, isRetriableEventStatus);
    EXPECT_TRUE(outcome.finished);
    EXPECT_EQ(outcome.retryCount, 0);
}

}  // namespace
}  // namespace didedor
