/*
 * Drives an event queue over storage on disk, with a recording API in place of the service and a
 * clock that most tests move by hand. Added records are written by a worker thread; batches then
 * reach the API, where a test reads their names and supplies the answer that deletes, keeps or
 * shrinks them. Because the work happens on another thread, the helpers wait for the worker after
 * each step, before anything is checked. The flush interval is an hour except in the timer test,
 * so uploads come from the record count, an explicit flush or the answer to an earlier upload.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>

#include "DideDor/core/storage.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/upload_queue.h"
#include "tests/DideDor/recording_api.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;
using EventQueue = DideDorQueue<DideDorEvent>;

DideDorUploadInfo answered(int64_t status, std::optional<double> retryAfter = std::nullopt) {
    return {status, std::nullopt, retryAfter};
}

std::vector<std::string> names(const std::string& prefix, int from, int to) {
    std::vector<std::string> result;
    for (int index = from; index < to; ++index) {
        result.push_back(prefix + std::to_string(index));
    }
    return result;
}

// Tests change config first and then call makeQueue, which opens the storage and builds the queue
// from it.
class UploadQueueTest : public ::testing::Test {
protected:
    UploadQueueTest() { config.flushIntervalSeconds = 3600; }
    // A destructor body runs before the members are destroyed, so requests without an answer are
    // given up while the queue and the API still exist.
    ~UploadQueueTest() override { api->abandonUnanswered(); }

    DideDorDate now() const { return DideDorDate(std::chrono::milliseconds(nowMs.load())); }
    // Works in whole milliseconds and also accepts negative steps, which one test uses to return
    // to an earlier moment.
    void advance(double seconds) { nowMs += static_cast<int64_t>(seconds * 1000); }

    // Assigning to queue builds the new one before the old one is destroyed. A test that plays a
    // restart therefore resets the queue first; otherwise two queues would work on the same folder
    // for a while.
    EventQueue& makeQueue(std::shared_ptr<Reachability> reachability = nullptr) {
        storage = DideDorStorage::open(config);
        queue = std::make_unique<EventQueue>(config, *storage, std::move(reachability), eventsEndpoint(api),
                                             [this] { return now(); });
        return *queue;
    }

    // Adds events named prefix0, prefix1, ... and waits until the worker has written them.
    void add(const std::string& prefix, int count) {
        for (const std::string& name : names(prefix, 0, count)) {
            queue->add(DideDorEvent(name, "distinct", nlohmann::json::object(), now(),
                                    TimeBasedEpochGenerator::shared().v7()));
        }
        queue->waitUntilDone();
    }

    // A flush is only a request to the queue; after the wait its effect, or the lack of one, can
    // be read from the API's count.
    void flushAndWait() {
        queue->flush();
        queue->waitUntilDone();
    }

    // An answer can make the queue send its next batch at once, so the wait covers that follow-up
    // request too.
    void answer(size_t request, DideDorUploadInfo info) {
        api->answer(request, std::move(info));
        queue->waitUntilDone();
    }

    // The order of the members matters. The data home comes first, so it is set before storage
    // opens and removed after everything else is gone. The queue comes last and is destroyed
    // first, while the storage, API and clock it uses are still there.
    testing::TempDataHome home;
    DideDorConfig config{"queue-project"};
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<testing::RecordingApi> api = std::make_shared<testing::RecordingApi>();
    // Atomic because the queue reads the clock through its callback, possibly on another thread,
    // while the test moves it.
    std::atomic<int64_t> nowMs{1'800'000'000'000};
    std::unique_ptr<EventQueue> queue;
};

TEST_F(UploadQueueTest, TheTwentiethRecordTriggersOneUploadAndOnlyADeliveredBatchIsDeleted) {
    makeQueue();
    add("a", 19);
    EXPECT_EQ(api->count(), 0u);
    add("b", 1);
    ASSERT_EQ(api->count(), 1u);
    std::vector<std::string> expected = names("a", 0, 19);
    expected.push_back("b0");
    EXPECT_EQ(api->eventsOf(0), expected);

    // A timeout says nothing about delivery, so the batch is kept. As the first failure it costs a
    // pause of one second.
    answer(0, {std::nullopt, DideDorApiError::transport(DideDorUrlErrorCode::timedOut, "timed out"),
               std::nullopt});
    EXPECT_EQ(queue->depth(), 20u);
    // The clock has not moved since the answer, so the expected end of the pause can be worked out
    // from now.
    EXPECT_EQ(queue->pauseReason(),
              "paused until `" + toISO8601String(now() + std::chrono::seconds(1)) + "`");
    flushAndWait();
    EXPECT_EQ(api->count(), 1u) << "no upload while paused";

    // The pause ends exactly at its stated time: after one full second the flush goes through.
    advance(1);
    flushAndWait();
    ASSERT_EQ(api->count(), 2u);
    EXPECT_EQ(api->eventsOf(1), expected) << "the same records go again";
    answer(1, answered(200));
    EXPECT_EQ(queue->depth(), 0u);
    EXPECT_EQ(queue->pauseReason(), std::nullopt);
}

TEST_F(UploadQueueTest, ServerErrorsPauseAsAskedOrUpToThirtySecondsAndNeverDeleteEvents) {
    config.flushAt = 5;
    makeQueue();
    add("e", 5);
    answer(0, answered(503, 120));
    // One second short of the 120 asked for, a flush must still be refused; the next step reaches
    // the limit exactly.
    advance(119);
    flushAndWait();
    EXPECT_EQ(api->count(), 1u) << "Retry-After 120 is heeded";
    advance(1);

    // Many more failures than maxRetries: the pause stops growing at 30 s and nothing is lost.
    for (size_t request = 1; request <= 40; ++request) {
        flushAndWait();
        ASSERT_EQ(api->count(), request + 1);
        answer(request, answered(500));
        advance(30);
    }
    EXPECT_EQ(queue->depth(), 5u);
    // Takes back the last step of the loop, so the clock stands where the final answer came in and
    // the pause is a full 30 s ahead.
    advance(-30);
    EXPECT_EQ(queue->pauseReason(),
              "paused until `" + toISO8601String(now() + std::chrono::seconds(30)) + "`");
}

TEST_F(UploadQueueTest, A413SendsTheOldestRecordsAgainInHalfTheBatch) {
    config.flushAt = 50;
    makeQueue();
    add("e", 50);
    // A 413 shrinks the batch without pausing the queue: 50 records become 25, then 12, each time
    // starting again from e0.
    answer(0, answered(413));
    ASSERT_EQ(api->count(), 2u) << "the smaller batch goes at once";
    EXPECT_EQ(api->eventsOf(1), names("e", 0, 25));
    EXPECT_EQ(queue->batchLimits().cap, 25);
    EXPECT_EQ(queue->batchLimits().flushAt, 25);
    answer(1, answered(413));
    EXPECT_EQ(api->eventsOf(2), names("e", 0, 12));
    // Delivery of e0 to e11 leaves 38 records, more than the reduced flushAt, so the next 12 go
    // without being asked for.
    answer(2, answered(200));
    // The backlog above flushAt drains without waiting for the timer.
    EXPECT_EQ(api->eventsOf(3), names("e", 12, 24));
}

TEST_F(UploadQueueTest, AFlushAskedForDuringAnUploadIsMadeOnceItIsDeliveredAndWaitsOutAFailure) {
    config.flushAt = 3;
    makeQueue();
    add("e", 3);
    ASSERT_EQ(api->count(), 1u);
    // The first three records are in flight, so this one waits. The flush asked for now is
    // remembered, but the failure that follows takes precedence over it.
    add("late", 1);
    flushAndWait();
    EXPECT_EQ(api->count(), 1u) << "one batch at a time";
    answer(0, answered(500));
    EXPECT_EQ(api->count(), 1u) << "a failure pauses the queue, whatever was asked meanwhile";

    advance(1);
    flushAndWait();
    // This batch carries all four waiting records, e0 to e2 and late0, which is why the third
    // request holds later0 alone.
    ASSERT_EQ(api->count(), 2u);
    add("later", 1);
    flushAndWait();
    answer(1, answered(200));
    ASSERT_EQ(api->count(), 3u) << "fewer records than flushAt go at once because a flush was asked";
    EXPECT_EQ(api->eventsOf(2), (std::vector<std::string>{"later0"}));
}

TEST_F(UploadQueueTest, NothingIsSentWhenNothingIsQueuedOrNothingDecodes) {
    config.flushAt = 1;
    makeQueue();
    flushAndWait();
    EXPECT_EQ(api->count(), 0u);

    const fs::path folder = storage->url(StorageKey::queue);
    // Written past the queue, under a name shaped like a record's id, to stand for a damaged file
    // left by an earlier run.
    std::ofstream(folder / "0190a3f2-7b1c-7d2e-8f00-0123456789ab") << "not json";
    // The restart makes the queue find the file. Its depth then counts the record, although the
    // content has not been decoded yet.
    queue.reset();
    makeQueue();
    EXPECT_EQ(queue->depth(), 1u);
    // The debug log is a switch for the whole process, so it is on only around the flush and
    // turned off again for the tests that follow.
    setDebugLogEnabled(true);
    ::testing::internal::CaptureStderr();
    flushAndWait();
    const std::string log = ::testing::internal::GetCapturedStderr();
    setDebugLogEnabled(false);
    EXPECT_EQ(api->count(), 0u);
    EXPECT_EQ(queue->depth(), 0u) << "a record that can never be sent is deleted";
    EXPECT_NE(log.find("[DideDor] A stored record cannot be read back; it is deleted with its batch"),
              std::string::npos)
        << "and not without a word: " << log;
}

TEST_F(UploadQueueTest, AFullQueueEvictsTheOldestRecordThatIsNotBeingSent) {
    config.flushAt = 2;
    config.maxBatchSize = 2;
    config.maxQueueSize = 3;
    makeQueue();
    add("sent", 2);
    ASSERT_EQ(api->count(), 1u);
    // The two records being sent and late0 fill the queue of three. late1 then pushes out late0,
    // and late2 pushes out late1, since records in flight are passed over.
    add("late", 3);
    EXPECT_EQ(queue->depth(), 3u);
    answer(0, answered(200));
    EXPECT_EQ(queue->depth(), 1u);
    // One record is left, below the flushAt of 2, so it needs an explicit flush.
    flushAndWait();
    EXPECT_EQ(api->eventsOf(api->count() - 1), (std::vector<std::string>{"late2"}))
        << "late0 and late1 made room; the records in flight stayed until delivered";
}

TEST_F(UploadQueueTest, RecordsBeyondTheQueuesBytesDropTheOldestAndTheDebugLogSaysSo) {
    storage = DideDorStorage::open(config);
    auto endpoint = eventsEndpoint(api);
    // Two of the events below fit, three do not, however few records that is.
    endpoint.maxQueueBytes = [](const DideDorConfig&) { return int64_t{3000}; };
    // Built by hand because makeQueue would use the endpoint without the lowered byte limit.
    queue = std::make_unique<EventQueue>(config, *storage, nullptr, std::move(endpoint));
    const std::string large(1200, 'x');
    setDebugLogEnabled(true);
    ::testing::internal::CaptureStderr();
    for (const char* name : {"first", "second", "third", "fourth"}) {
        // With 1200 characters of payload each, two events stay under 3000 bytes while three need
        // at least 3600. Waiting after each add means the limit acts on records already written:
        // the third drops the first, the fourth drops the second.
        queue->add(DideDorEvent(name, "distinct", {{"payload", large}}, now(),
                                TimeBasedEpochGenerator::shared().v7()));
        queue->waitUntilDone();
    }
    const std::string log = ::testing::internal::GetCapturedStderr();
    setDebugLogEnabled(false);
    EXPECT_EQ(queue->depth(), 2u);
    EXPECT_NE(log.find("bytes, dropping the oldest"), std::string::npos) << log;
    flushAndWait();
    ASSERT_EQ(api->count(), 1u);
    EXPECT_EQ(api->eventsOf(0), (std::vector<std::string>{"third", "fourth"}));
}

// Records handed over faster than the worker encodes them wait in memory. They are held to the
// queue's bytes there too, by about what each will take encoded, and those that make room are let
// go at once, never encoded.
TEST_F(UploadQueueTest, RecordsWaitingForTheWorkerAreHeldToTheQueuesBytesAndLetGoAtOnce) {
    // Keeps the worker in its first encoding until the test lets it go on.
    struct WorkerGate {
        // The lock guards both flags, and the one condition variable serves both directions: the
        // worker reports that it has entered, the test that the gate is open.
        std::mutex lock;
        std::condition_variable changed;
        bool entered = false;
        bool open = false;
    };
    // Shared because the encode callback lives in the queue, which belongs to the fixture and
    // outlasts this test's local variables; a reference to a local gate would dangle.
    const auto gate = std::make_shared<WorkerGate>();
    storage = DideDorStorage::open(config);
    auto endpoint = eventsEndpoint(api);
    // Two of the events below fit, three do not.
    endpoint.maxQueueBytes = [](const DideDorConfig&) { return int64_t{3000}; };
    endpoint.encode = [gate](const DideDorEvent& event) {
        if (event.event == "held") {
            std::unique_lock lock(gate->lock);
            gate->entered = true;
            gate->changed.notify_all();
            // Waiting on the flag rather than on the signal alone copes with spurious wake-ups and
            // with a gate opened before the wait begins.
            gate->changed.wait(lock, [&] { return gate->open; });
        }
        return encodeEventRecord(event);
    };
    queue = std::make_unique<EventQueue>(config, *storage, nullptr, std::move(endpoint));
    queue->add(DideDorEvent("held", "distinct", nlohmann::json::object(), now(),
                            TimeBasedEpochGenerator::shared().v7()));
    {
        // Until the worker is known to be stuck in its encoding, it could take some of the later
        // events, and the number held in memory would vary from run to run.
        std::unique_lock lock(gate->lock);
        gate->changed.wait(lock, [&] { return gate->entered; });
    }

    // Weak pointers show when the queue lets an event go without keeping it alive themselves.
    std::vector<std::weak_ptr<const DideDorEvent>> handedOver;
    for (const std::string& name : names("late", 0, 10)) {
        auto event = std::make_shared<const DideDorEvent>(name, "distinct",
                                                          nlohmann::json{{"payload", std::string(1200, 'x')}},
                                                          now(), TimeBasedEpochGenerator::shared().v7());
        // The weak pointer must be taken before the move, which leaves event null.
        handedOver.push_back(event);
        queue->add(std::move(event));
    }
    // Counted while the gate is still closed, so an event that has expired was dropped from memory
    // and not released after being encoded.
    const auto stillHeld = std::count_if(handedOver.begin(), handedOver.end(),
                                         [](const auto& event) { return !event.expired(); });
    {
        std::lock_guard lock(gate->lock);
        gate->open = true;
    }
    gate->changed.notify_all();
    queue->waitUntilDone();
    EXPECT_EQ(stillHeld, 2) << "what waits for the worker stays within the queue's bytes";
    flushAndWait();
    ASSERT_EQ(api->count(), 1u);
    // The held event was already with the worker when the others arrived, so it was not among
    // those that made room. Of the ten that followed, only the newest two are left.
    EXPECT_EQ(api->eventsOf(0), (std::vector<std::string>{"held", "late8", "late9"}));
}

TEST_F(UploadQueueTest, RecordsAddedBeforeARestartAreSentAfterItWithTheirIds) {
    config.flushAt = 3;
    makeQueue();
    add("e", 3);
    ASSERT_EQ(api->count(), 1u);
    // Kept to show that the record goes out again under the same id instead of being given a new
    // one at the restart.
    const std::string inFlightId = api->event(0, 0).uuid.toString();
    // The upload never answers: its records are sent again after the restart, with the others.
    add("f", 1);
    queue.reset();
    api->abandonUnanswered();

    makeQueue();
    // Three records in flight and one waiting: sending a record does not remove it from disk, only
    // the answer does.
    EXPECT_EQ(queue->depth(), 4u);
    flushAndWait();
    ASSERT_EQ(api->count(), 2u);
    EXPECT_EQ(api->eventsOf(1), (std::vector<std::string>{"e0", "e1", "e2", "f0"}));
    EXPECT_EQ(api->event(1, 0).uuid.toString(), inFlightId);
}

TEST_F(UploadQueueTest, TheTimerFlushesOnTheMainQueueUntilTheQueueStops) {
    config.flushIntervalSeconds = 0.001;
    makeQueue();
    queue->start(true, false);
    // One record is below the default flushAt, so only the timer can send it. It fires at its own
    // time, hence the wait for the request instead of a direct check.
    add("e", 1);
    EXPECT_TRUE(api->waitForCount(1));
    answer(0, answered(200));
    queue->stop();
    EXPECT_EQ(queue->depth(), 0u);
}

TEST_F(UploadQueueTest, UnreachableIsAdviceTheQueueTriesAnywayAfterItsPause) {
    config.flushAt = 1;
    // No host gives no route: the monitor says unreachable.
    makeQueue(Reachability::create(""));
    queue->start(false, true);
    add("e", 1);
    // Although flushAt is 1, the record is held back with no failed upload behind it, and the
    // reason text names the check instead of a time.
    EXPECT_EQ(queue->pauseReason(), "paused due to the reachability check");
    EXPECT_EQ(api->count(), 0u);

    // Once the advice has run out, the queue may try although the monitor still reports no route.
    advance(UploadQueueEngine::kReachabilityAdviceSeconds);
    EXPECT_TRUE(queue->canFlush());
    flushAndWait();
    ASSERT_EQ(api->count(), 1u);
    // Even a delivered batch does not overrule the monitor: the queue goes back to waiting on its
    // advice.
    answer(0, answered(200));
    EXPECT_EQ(queue->pauseReason(), "paused due to the reachability check") << "one try, then wait again";
    queue->stop();
}

TEST_F(UploadQueueTest, TextThatIsNotUtf8IsRepairedNotDropped) {
    config.flushAt = 1;
    makeQueue();
    // The byte e9 opens a multi-byte sequence in UTF-8 that nothing completes, and the JSON
    // library by default throws when asked to write such text. The upload must carry U+FFFD, the
    // bytes ef bf bd, in its place with the rest of the text intact.
    queue->add(DideDorEvent("bad", "distinct", {{"text", "caf\xe9"}}, now(),
                            TimeBasedEpochGenerator::shared().v7()));
    queue->waitUntilDone();
    ASSERT_EQ(api->count(), 1u);
    EXPECT_EQ(api->event(0, 0).properties["text"], "caf\xef\xbf\xbd");
}

}  // namespace
}  // namespace didedor
