// The logs upload queue: its limits from the logs options, the rate cap on an injected clock, the
// stored form of its records and the request body of a batch.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

#include "DideDor/core/storage.h"
#include "DideDor/logs/logs_endpoint.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/upload_queue.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

using LogsQueue = DideDorQueue<DideDorLogRecord>;

// A client that keeps each logs body and answers when the test says so.
struct PayloadLog {
    using Completion = std::function<void(DideDorUploadInfo)>;

    // Keeps the completion instead of calling it, so a batch stays unanswered until the test calls
    // answerAll. The queue has a worker of its own, hence the lock around both lists.
    void logs(const nlohmann::json& payload, Completion completion) {
        std::lock_guard lock(mutex);
        payloads.push_back(payload);
        completions.push_back(std::move(completion));
    }

    // The completions are taken out under the lock and called after it is released. One that led
    // to another logs call would otherwise wait for a mutex its own thread holds. The swap also
    // empties the list, so none is answered twice.
    void answerAll(int64_t status) {
        std::vector<Completion> waiting;
        {
            std::lock_guard lock(mutex);
            waiting.swap(completions);
        }
        for (Completion& completion : waiting) {
            completion({status, std::nullopt, std::nullopt});
        }
    }

    // Guards payloads and completions. Tests hold it too when they read payloads directly.
    std::mutex mutex;
    std::vector<nlohmann::json> payloads;
    std::vector<Completion> completions;
};

// The times are fixed and the same for all records, so what the rate cap does depends on the
// injected clock and not on the records.
DideDorLogRecord makeRecord(const std::string& body, DideDorLogSeverity level = DideDorLogSeverity::warn) {
    DideDorLogRecord record;
    record.body = body;
    record.level = level;
    record.attributes = {{"n", 1}};
    record.sessionId = "session-1";
    record.timeUnixNano = "1700000000000000000";
    record.observedTimeUnixNano = record.timeUnixNano;
    return record;
}

class LogsQueueTest : public ::testing::Test {
protected:
    // Keeps everything but the rate cap out of the way. A flush threshold of a million and an
    // interval of an hour mean nothing is sent until a test flushes, and a buffer of 5000 is well
    // above the 1000 records the largest test keeps, so the depth equals the number accepted.
    LogsQueueTest() {
        config.logs->flushAt = 1'000'000;
        config.logs->maxBufferSize = 5000;
        config.flushIntervalSeconds = 3600;
    }

    DideDorDate now() const { return DideDorDate(std::chrono::milliseconds(nowMs.load())); }
    // The cast drops fractions of a millisecond, so steps have to be whole milliseconds to count
    // in full. The clock is atomic because the queue reads it through its callback while the test
    // moves it.
    void advance(double seconds) { nowMs += static_cast<int64_t>(seconds * 1000); }

    void makeQueue() { makeQueue(config); }
    void makeQueue(const DideDorConfig& options) {
        storage = DideDorStorage::open(options);
        queue = std::make_unique<LogsQueue>(options, *storage, nullptr, logsEndpoint(api, resource, "9.9.9"),
                                            [this] { return now(); });
    }

    // Adds `count` records and answers how many the queue holds once its worker has written them.
    size_t addAndCount(int count) {
        for (int index = 0; index < count; ++index) {
            queue->add(makeRecord("line " + std::to_string(index)));
        }
        queue->waitUntilDone();
        return queue->depth();
    }

    testing::TempDataHome home;
    DideDorConfig config{"logs-project"};
    std::atomic<int64_t> nowMs{1'700'000'000'000};
    const nlohmann::json resource = {{"service.name", "org.tavlen.sdk-test"}};
    std::shared_ptr<PayloadLog> api = std::make_shared<PayloadLog>();
    std::shared_ptr<DideDorStorage> storage;
    // Declared last so that it is destroyed first, while the storage it was given and the clock
    // its callback reads still exist.
    std::unique_ptr<LogsQueue> queue;
};

TEST_F(LogsQueueTest, AtMost500RecordsAreAcceptedInTenSeconds) {
    makeQueue();
    // The cap of 500 in 10 seconds comes from the options' defaults, since the fixture sets
    // neither number. Of the first 600 records 100 are refused, at 9.999 seconds all 10 are, and
    // at exactly 10 seconds the window is over, so 500 more get in and the depth reaches 1000.
    EXPECT_EQ(addAndCount(600), 500u);
    advance(9.999);
    EXPECT_EQ(addAndCount(10), 500u) << "the window has not run its length";
    advance(0.001);
    EXPECT_EQ(addAndCount(600), 1000u) << "a new window admits another 500";
}

// With either number at 0 or below, a burst over the cap is kept whole.
TEST_F(LogsQueueTest, ANegativeCapOrWindowSwitchesTheCapOff) {
    const std::pair<int64_t, double> cases[] = {{-1, 10}, {0, 10}, {5, -1}, {5, 0}};
    for (const auto& [max, window] : cases) {
        // Each case has its own project name, which keeps its 20 records apart from those of the
        // cases before. These options do not come from the fixture, so the flush threshold has to
        // be raised again.
        const DideDorConfig options("logs-project-" + std::to_string(max) + "-" + std::to_string(window));
        options.logs->flushAt = 1'000'000;
        options.logs->rateCapMaxLogs = max;
        options.logs->rateCapWindowSeconds = window;
        makeQueue(options);
        // With a cap of 5 in force the last two cases would keep 5 records, so 20 shows that the
        // window alone can switch it off.
        EXPECT_EQ(addAndCount(20), 20u) << max << " per " << window;
    }
}

TEST_F(LogsQueueTest, TheQueueTakesItsLimitsFromTheLogsOptions) {
    config.logs->maxBatchSize = 7;
    config.logs->flushAt = 3;
    // The general options get different numbers from the logs ones, so a queue reading the wrong
    // set would report 100 instead of 7 and 3.
    config.maxBatchSize = 100;
    config.flushAt = 100;
    makeQueue();
    EXPECT_EQ(queue->batchLimits().cap, 7);
    EXPECT_EQ(queue->batchLimits().flushAt, 3);
}

TEST_F(LogsQueueTest, ABatchIsSentAsOneLogsBodyOfTheRecordsStoredForm) {
    makeQueue();
    const DideDorLogRecord first = makeRecord("first", DideDorLogSeverity::trace);
    const DideDorLogRecord second = makeRecord("second", DideDorLogSeverity::fatal);
    queue->add(first);
    // Level 6 is outside the enum. The record is placed between two good ones to show that it is
    // left out without disturbing their order or stopping the second from being stored.
    queue->add(makeRecord("no such level", static_cast<DideDorLogSeverity>(6)));
    queue->add(second);
    queue->waitUntilDone();
    EXPECT_EQ(queue->depth(), 2u) << "a record whose level has no name is not stored";
    queue->flush();
    queue->waitUntilDone();
    {
        // The block ends before answerAll is called, because that takes the same mutex, which is
        // not recursive.
        std::lock_guard lock(api->mutex);
        ASSERT_EQ(api->payloads.size(), 1u);
        EXPECT_EQ(api->payloads[0], encodeLogsPayload({first, second}, resource, "9.9.9"));
    }
    api->answerAll(200);
    queue->waitUntilDone();
    EXPECT_EQ(queue->depth(), 0u) << "an accepted batch leaves the queue";
}

TEST(LogsEndpointTest, StoredRecordsRoundTripAndUndecodableBytesYieldNoRecord) {
    const DideDorLogRecord record = makeRecord("stored");
    const std::optional<std::string> bytes = encodeLogRecordBytes(record);
    ASSERT_TRUE(bytes);
    const std::optional<DideDorLogRecord> back = decodeLogRecordBytes(*bytes);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->toDictionary(), record.toDictionary());
    // The inputs fail at different stages: "[1]" is valid JSON but not an object, and the last one
    // is an object with a level but without the required body.
    for (const char* undecodable : {"", "not json", "[1]", "{\"level\":\"warn\"}"}) {
        EXPECT_FALSE(decodeLogRecordBytes(undecodable)) << undecodable;
    }
}

}  // namespace
}  // namespace didedor
