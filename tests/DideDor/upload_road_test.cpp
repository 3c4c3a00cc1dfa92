// The whole upload road over real sockets: events queued through the upload queue, sent by the
// analytics HTTP client, received by the service double. Only the queue's clock is injected.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

#include "DideDor/core/storage.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/upload_queue.h"
#include "tests/DideDor/api_test_support.h"
#include "tests/DideDor/child_process.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {
namespace {

using tavlen::devserver::ScriptedResponse;
using EventQueue = DideDorQueue<DideDorEvent>;

// The uploads the client was asked for (counted on the queue's worker, so the count is exact once
// the worker is idle) and the answers it passed on. Shared with the completions, which may still
// run while the client is being destroyed.
struct UploadLog {
    std::atomic<size_t> calls{0};
    Recorder<DideDorUploadInfo> answers;
};

// The SDK's client, keeping an UploadLog.
class ObservedApi : public DideDorApi {
public:
    using DideDorApi::DideDorApi;

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        ++log->calls;
        DideDorApi::batch(events, [log = log, completion = std::move(completion)](DideDorUploadInfo info) {
            completion(info);
            log->answers.add(std::move(info));
        });
    }

    const std::shared_ptr<UploadLog> log = std::make_shared<UploadLog>();
};

// Keeps each answer back until the test hands it on, so that the queue can be stopped while its
// upload is in flight.
class AnswerHoldingApi : public ObservedApi {
public:
    using ObservedApi::ObservedApi;
    using HeldAnswer = std::pair<DideDorUploadInfo, UploadCompletion>;

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        // Called once, the queue's completion is let go: it keeps the client alive until then.
        auto once = std::make_shared<UploadCompletion>(std::move(completion));
        ObservedApi::batch(events, [this, once](DideDorUploadInfo info) {
            held.set({std::move(info),
                      [once](DideDorUploadInfo answer) { std::exchange(*once, nullptr)(answer); }});
        });
    }

    Awaited<HeldAnswer> held;
};

class UploadRoadTest : public ApiTest {
protected:
    DideDorDate now() const { return DideDorDate(std::chrono::milliseconds(nowMs.load())); }
    void advance(double seconds) { nowMs += static_cast<int64_t>(seconds * 1000); }

    void makeQueue(const std::string& token = kToken,
                   std::map<std::string, std::string> customHeaders = {{"X-Team", "blue"}}) {
        config = std::make_shared<DideDorConfig>(token, server.baseUrl());
        config->flushAt = 50;
        config->flushIntervalSeconds = 3600;
        config->requestHeaders = std::move(customHeaders);
        storage = DideDorStorage::open(*config);
        api = std::make_shared<ObservedApi>(config, 10, standingClock);
        queue = std::make_unique<EventQueue>(*config, *storage, nullptr, eventsEndpoint(api),
                                             [this] { return now(); });
    }

    // Queues `count` events and answers their uuids in order.
    std::vector<std::string> capture(int count) {
        std::vector<std::string> uuids;
        for (int index = 0; index < count; ++index) {
            const DideDorEvent event = makeEvent("event-" + std::to_string(index), {{"index", index}});
            uuids.push_back(event.uuid.toString());
            queue->add(event);
        }
        return uuids;
    }

    // Waits until every upload the queue started was answered and the queue has dealt with it.
    void settle() {
        for (;;) {
            // The client passes each answer to the queue before counting it, so the queue's
            // handling of every answer counted here is done once the worker is idle.
            const size_t answered = api->log->answers.values().size();
            queue->waitUntilDone();
            const size_t started = api->log->calls;
            if (answered >= started) {
                return;
            }
            api->log->answers.waitFor(started);
        }
    }

    // Flushes after each pause until the queue is empty.
    void drain() {
        for (int round = 0; round < 100 && queue->depth() != 0; ++round) {
            advance(kMaxBackoffSeconds + 1);
            queue->flush();
            settle();
        }
        EXPECT_EQ(queue->depth(), 0u);
    }

    // The uuids of every event the double accepted, in arrival order.
    std::vector<std::string> receivedUuids(tavlen::devserver::DevServer& host) {
        std::vector<std::string> uuids;
        for (const nlohmann::json& event : host.control().analytics().batchEvents()) {
            uuids.push_back(event.value("uuid", ""));
        }
        return uuids;
    }

    TempDataHome home;
    std::atomic<int64_t> nowMs{1'800'000'000'000};
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<ObservedApi> api;
    std::unique_ptr<EventQueue> queue;
};

TEST_F(UploadRoadTest, AThousandEventsArriveAsTwentyGzippedBatchesOfFiftyWithExactKeysAndHeaders) {
    makeQueue();
    const std::vector<std::string> uuids = capture(1000);
    settle();

    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 20u);
    for (const auto& upload : uploads) {
        EXPECT_TRUE(upload.gzipped);
        std::set<std::string> keys;
        for (const auto& [key, value] : upload.body.items()) {
            keys.insert(key);
        }
        EXPECT_EQ(keys, (std::set<std::string>{"api_key", "batch", "sent_at"}));
        EXPECT_EQ(upload.body["api_key"], kToken);
        ASSERT_EQ(upload.body["batch"].size(), 50u);
        for (const auto& event : upload.body["batch"]) {
            std::set<std::string> eventKeys;
            for (const auto& [key, value] : event.items()) {
                eventKeys.insert(key);
            }
            EXPECT_EQ(eventKeys,
                      (std::set<std::string>{"distinct_id", "event", "properties", "timestamp", "uuid"}));
        }
    }
    EXPECT_EQ(receivedUuids(server), uuids) << "every event once, oldest first";
    for (const auto& request : server.control().requests("/batch")) {
        EXPECT_EQ(request.header("Content-Encoding"), "gzip");
        EXPECT_EQ(request.header("Content-Type"), "application/json; charset=utf-8");
        EXPECT_EQ(request.header("User-Agent"), "didedor-ios/3.66.1");
        EXPECT_EQ(request.header("X-Team"), "blue");
    }
    EXPECT_EQ(queue->depth(), 0u);
}

TEST_F(UploadRoadTest, A413HalvesTheBatchAndTheRefusedEventsArriveInTheSmallerOnes) {
    server.control().analytics().setMaxBatchEvents(25);
    makeQueue();
    const std::vector<std::string> uuids = capture(50);
    settle();

    const auto answers = api->log->answers.values();
    ASSERT_EQ(answers.size(), 3u);
    EXPECT_EQ(answers[0].statusCode, 413);
    EXPECT_EQ(queue->batchLimits().cap, 25);
    const auto uploads = server.control().analytics().uploads("batch");
    ASSERT_EQ(uploads.size(), 2u);
    EXPECT_EQ(uploads[0].body["batch"].size(), 25u);
    EXPECT_EQ(receivedUuids(server), uuids);
}

TEST_F(UploadRoadTest, A503WithRetryAfterPausesTheQueueForThatLong) {
    script("/batch", {answer(503, "120")});
    makeQueue();
    const std::vector<std::string> uuids = capture(50);
    settle();
    ASSERT_EQ(api->log->calls, 1u);

    advance(119);
    queue->flush();
    settle();
    EXPECT_EQ(api->log->calls, 1u) << "still paused after 119 s";
    EXPECT_EQ(queue->depth(), 50u);

    advance(1);
    queue->flush();
    settle();
    EXPECT_EQ(api->log->calls, 2u);
    EXPECT_EQ(receivedUuids(server), uuids);
}

TEST_F(UploadRoadTest, AStoppedQueueStartsNoUploadAndTheNextQueueOnItsFolderSendsTheRest) {
    makeQueue();
    auto holding = std::make_shared<AnswerHoldingApi>(config, 10, standingClock);
    queue = std::make_unique<EventQueue>(*config, *storage, nullptr, eventsEndpoint(holding),
                                         [this] { return now(); });
    const std::vector<std::string> uuids = capture(150);
    const auto inFlight = holding->held.wait();
    ASSERT_TRUE(inFlight);
    queue->stop();
    // The answer to the first batch comes after the stop; the backlog of 100 would start the next.
    inFlight->second(inFlight->first);
    queue->waitUntilDone();
    EXPECT_EQ(holding->log->calls, 1u) << "a stopped queue started another upload";
    EXPECT_EQ(queue->depth(), 100u);

    // As after close() and a new set-up: a new queue on the same folder, which alone sends the rest.
    makeQueue();
    queue->flush();
    settle();
    EXPECT_EQ(receivedUuids(server), uuids) << "every event once";
}

TEST_F(UploadRoadTest, ATenMinuteOutageLosesNoEvent) {
    makeQueue();
    const int port = server.port();
    server.stop();
    std::vector<std::string> uuids;
    // Events keep coming while every upload fails for ten minutes.
    for (double elapsed = 0; elapsed < 600; elapsed += kMaxBackoffSeconds) {
        for (const std::string& uuid : capture(30)) {
            uuids.push_back(uuid);
        }
        queue->flush();
        settle();
        advance(kMaxBackoffSeconds);
    }
    EXPECT_EQ(api->log->calls, 20u) << "one try after each pause";
    for (const DideDorUploadInfo& answer : api->log->answers.values()) {
        EXPECT_FALSE(answer.statusCode);
        EXPECT_TRUE(answer.error);
    }
    EXPECT_EQ(queue->depth(), uuids.size());

    server.start(port);
    drain();
    EXPECT_EQ(receivedUuids(server), uuids) << "every event once, oldest first";
}

TEST_F(UploadRoadTest, ARedirectToAnotherHostCarriesNoCustomHeader) {
    tavlen::devserver::DevServer otherHost({.address = "127.0.0.2"});
    otherHost.start();
    script("/batch", {redirectTo(otherHost.baseUrl() + "/batch")});
    makeQueue();
    const std::vector<std::string> uuids = capture(50);
    settle();

    EXPECT_EQ(server.control().requests("/batch").at(0).header("X-Team"), "blue");
    const auto arrived = otherHost.control().requests("/batch");
    ASSERT_EQ(arrived.size(), 1u);
    EXPECT_EQ(arrived[0].header("X-Team"), "");
    EXPECT_EQ(arrived[0].header("Content-Encoding"), "gzip");
    EXPECT_EQ(receivedUuids(otherHost), uuids);
    EXPECT_EQ(queue->depth(), 0u);
}

TEST_F(UploadRoadTest, ARedirectToAnAddressThatCannotBeFetchedKeepsTheBatchForAnotherTry) {
    for (const std::string target : {"ftp://127.0.0.1/batch", "file:///batch", "http://[::1"}) {
        SCOPED_TRACE(target);
        script("/batch", {redirectTo(target)});
        makeQueue();
        const std::vector<std::string> uuids = capture(50);
        settle();
        EXPECT_EQ(queue->depth(), 50u);
        EXPECT_TRUE(queue->pauseReason()) << "a failure that may pass";

        drain();
        const std::vector<std::string> received = receivedUuids(server);
        EXPECT_TRUE(std::equal(uuids.begin(), uuids.end(), received.end() - 50))
            << "sent once, after the pause";
    }
}

// An upload reads at most 64 KiB of its answer, and a longer answer, announced or not, or one whose
// body breaks off, still means what its status says: a batch answered 200 was delivered and never
// goes again, a 413 halves the batch, a 503 pauses the queue until the batch goes again, a 400
// drops it.
TEST_F(UploadRoadTest, AnAnswerLongerThanAnUploadReadsOrBrokenOffStandsOnItsStatus) {
    const std::string longBody(100'000, 'x');
    struct Case {
        const char* name;
        std::function<void(tavlen::devserver::Control&)> arrange;
        size_t requestsAtOnce;
        size_t depthAfterThem;
        bool paused;
        int64_t cap;
        // The events reach the double's kept batches in the end, each once; else none does.
        bool arrive;
    };
    const Case cases[] = {
        {"200, announced",
         [&](tavlen::devserver::Control& control) { control.analytics().setAnswerBody(longBody); }, 1, 0,
         false, 50, true},
        {"200, unannounced (not kept by the double)",
         [&](tavlen::devserver::Control& control) {
             control.script("/batch", {unannouncedAnswer(200, longBody.size())});
         },
         1, 0, false, 50, false},
        {"413, then smaller batches",
         [&](tavlen::devserver::Control& control) {
             control.analytics().setMaxBatchEvents(25);
             control.analytics().setAnswerBody(longBody);
         },
         3, 0, false, 25, true},
        {"503",
         [&](tavlen::devserver::Control& control) {
             control.script("/batch", {unannouncedAnswer(503, longBody.size())});
         },
         1, 50, true, 50, true},
        {"400",
         [&](tavlen::devserver::Control& control) { control.script("/batch", {answerBody(400, longBody)}); },
         1, 0, false, 50, false},
        {"200, broken off (not kept by the double)",
         [&](tavlen::devserver::Control& control) {
             control.script("/batch", {brokenOffAnswer(200, longBody.size(), 1000)});
         },
         1, 0, false, 50, false},
        {"503, broken off",
         [&](tavlen::devserver::Control& control) {
             control.script("/batch", {brokenOffAnswer(503, longBody.size(), 1000)});
         },
         1, 50, true, 50, true},
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        server.control().reset();
        c.arrange(server.control());
        makeQueue(std::string(kToken) + "-" + std::to_string(++round));
        const std::vector<std::string> uuids = capture(50);
        settle();
        EXPECT_EQ(server.control().requests("/batch").size(), c.requestsAtOnce);
        EXPECT_EQ(queue->depth(), c.depthAfterThem);
        EXPECT_EQ(queue->pauseReason().has_value(), c.paused);
        EXPECT_EQ(queue->batchLimits().cap, c.cap);

        drain();
        const size_t requests = server.control().requests("/batch").size();
        advance(kMaxBackoffSeconds + 1);
        queue->flush();
        settle();
        EXPECT_EQ(server.control().requests("/batch").size(), requests) << "nothing is left to go again";
        EXPECT_EQ(receivedUuids(server), c.arrive ? uuids : std::vector<std::string>{})
            << "each event once, or none when the status refused them";
    }
}

// A process killed during uploads leaves its unsent events on disk; the next start sends them
// with their uuids. Only the one batch whose answer came as the process died may be sent twice.
TEST_F(UploadRoadTest, AKilledProcessSendsItsUnsentEventsAtTheNextStartAndNothingAcknowledgedAgain) {
    constexpr char kProject[] = "persistence-project";
    script("/batch", std::vector<ScriptedResponse>(20, delayedBy(std::chrono::milliseconds(50))));
    std::vector<std::string> queued;
    size_t answeredBeforeKill = 0;
    {
        Child child({"upload", server.baseUrl()}, false);
        while (queued.size() < 1000 || answeredBeforeKill < 5) {
            const auto line = child.readLine();
            ASSERT_TRUE(line) << "the child stopped early";
            if (line->starts_with("queued ")) {
                queued.push_back(line->substr(7));
            } else {
                ++answeredBeforeKill;
            }
        }
        child.killNow();
    }
    ASSERT_LT(server.control().requests("/batch").size(), 20u) << "the kill came during the uploads";

    makeQueue(kProject, {});
    drain();

    const auto uploads = server.control().analytics().uploads("batch");
    std::map<std::string, int> times;
    for (const auto& upload : uploads) {
        for (const auto& event : upload.body["batch"]) {
            ++times[event.value("uuid", "")];
        }
    }
    std::set<std::string> sentTwice;
    for (const std::string& uuid : queued) {
        EXPECT_GE(times[uuid], 1) << uuid << " was never sent";
        EXPECT_LE(times[uuid], 2) << uuid;
        if (times[uuid] > 1) {
            sentTwice.insert(uuid);
        }
    }
    EXPECT_EQ(times.size(), queued.size()) << "nothing but the queued events";
    // Whatever went twice is one batch the child did not live to delete: the last it was told
    // about or the one in flight.
    if (!sentTwice.empty()) {
        std::set<std::string> lastBatch;
        for (size_t index = answeredBeforeKill - 1; index < uploads.size() && lastBatch.empty(); ++index) {
            std::set<std::string> batch;
            for (const auto& event : uploads[index].body["batch"]) {
                batch.insert(event.value("uuid", ""));
            }
            if (batch.contains(*sentTwice.begin())) {
                lastBatch = batch;
            }
        }
        EXPECT_TRUE(std::includes(lastBatch.begin(), lastBatch.end(), sentTwice.begin(), sentTwice.end()))
            << sentTwice.size() << " events of batches the child saw acknowledged went again";
    }
}

}  // namespace
}  // namespace didedor::testing
