// Events captured under load while set-ups and closes come and go, and while two instances share
// one token, counted at the service double: each captured event arrives exactly once, neither
// lost nor sent twice.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <map>
#include <thread>
#include <utility>
#include <vector>

#include "DideDor/core/storage.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/upload_queue.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

constexpr int kCapturingThreads = 4;
constexpr int kCapturesPerThread = 250;

// Every upload of every client the test makes: how many started, and an entry per answer once
// the queue was given it and let go of what it held for it.
struct Uploads {
    std::atomic<size_t> started{0};
    Recorder<bool> answered;
};

class CountedApi : public DideDorApi {
public:
    CountedApi(std::shared_ptr<DideDorConfig> config, std::shared_ptr<Uploads> uploads)
        : DideDorApi(std::move(config), 10, standingClock), uploads_(std::move(uploads)) {}

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        ++uploads_->started;
        DideDorApi::batch(
            events, [uploads = uploads_, completion = std::move(completion)](DideDorUploadInfo info) mutable {
                // The queue's completion is called and released before the answer counts: a closed
                // queue's records are settled by then.
                std::exchange(completion, nullptr)(std::move(info));
                uploads->answered.add(true);
            });
    }

private:
    const std::shared_ptr<Uploads> uploads_;
};

class DeliveryStressTest : public FacadeTest {
protected:
    std::shared_ptr<DideDorConfig> stressConfig() {
        auto made = makeConfig();
        // Small batches keep uploads in flight while the captures go on.
        made->flushAt = 10;
        return made;
    }

    DideDorSDK::ApiFactory countedApis() {
        return [uploads = uploads](std::shared_ptr<DideDorConfig> config) {
            return std::make_shared<CountedApi>(std::move(config), uploads);
        };
    }

    std::shared_ptr<DideDorSDK> startInstance() {
        auto sdk = DideDorSDK::with(stressConfig(), countedApis());
        captureTokens.push_back(sdk->onEventCaptured.subscribe(
            [captured = captured](const DideDorEvent& event) { captured.add(event.uuid.toString()); }));
        return sdk;
    }

    // kCapturingThreads threads capture on the instances in turn while `meanwhile` repeats.
    void captureUnderLoad(const std::vector<std::shared_ptr<DideDorSDK>>& sdks,
                          const std::function<void()>& meanwhile) {
        std::atomic<int> capturing{kCapturingThreads};
        std::vector<std::thread> threads;
        for (int index = 0; index < kCapturingThreads; ++index) {
            threads.emplace_back([&, index] {
                for (int round = 0; round < kCapturesPerThread; ++round) {
                    sdks[static_cast<size_t>(round) % sdks.size()]->capture(
                        "stress", {{"thread", index}, {"round", round}});
                }
                --capturing;
            });
        }
        threads.emplace_back([&] {
            // Only once an event is in: on a loaded machine the capturing threads could otherwise
            // all meet a closed instance, and there would be nothing to count.
            captured.waitFor(1);
            while (capturing > 0) {
                meanwhile();
            }
        });
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    // Once every instance is closed: waits for the answer to every upload they started, then sends
    // what is left from a queue of its own on their folder.
    void drainFolder() {
        uploads->answered.waitFor(uploads->started);
        const auto config = stressConfig();
        const auto storage = DideDorStorage::open(*config);
        std::atomic<int64_t> nowMs{1'800'000'000'000};
        DideDorQueue<DideDorEvent> queue(*config, *storage, nullptr,
                                         eventsEndpoint(std::make_shared<CountedApi>(config, uploads)), [&] {
                                             // Each flush comes after any pause a failure set.
                                             return DideDorDate(std::chrono::milliseconds(nowMs += 31'000));
                                         });
        for (int round = 0; round < 1000 && queue.depth() != 0; ++round) {
            queue.flush();
            queue.waitUntilDone();
            uploads->answered.waitFor(uploads->started);
            queue.waitUntilDone();
        }
        EXPECT_EQ(queue.depth(), 0u);
    }

    void expectEveryCapturedEventOnce() {
        std::map<std::string, int> arrivals;
        for (const std::string& uuid : receivedUuids()) {
            ++arrivals[uuid];
        }
        const std::vector<std::string> uuids = captured.values();
        ASSERT_FALSE(uuids.empty());
        size_t lost = 0;
        size_t sentTwice = 0;
        for (const std::string& uuid : uuids) {
            const int times = arrivals[uuid];
            lost += times == 0 ? 1 : 0;
            sentTwice += times > 1 ? 1 : 0;
        }
        EXPECT_EQ(lost, 0u) << "of " << uuids.size() << " captured events";
        EXPECT_EQ(sentTwice, 0u) << "of " << uuids.size() << " captured events";
    }

    const std::shared_ptr<Uploads> uploads = std::make_shared<Uploads>();
    std::vector<std::shared_ptr<RegistrationToken>> captureTokens;
};

TEST_F(DeliveryStressTest, CloseAndSetUpCyclesUnderLoadLoseNoEventAndSendNoneTwice) {
    const auto sdk = startInstance();
    captureUnderLoad({sdk}, [&] {
        sdk->close();
        sdk->setup(stressConfig(), countedApis());
        sdk->flush();
    });
    sdk->close();
    drainFolder();
    expectEveryCapturedEventOnce();
}

TEST_F(DeliveryStressTest, TwoLiveInstancesOnOneTokenSendEachEventOnce) {
    const auto first = startInstance();
    // The second finds the first one's records on disk, some of them being sent.
    for (int index = 0; index < 25; ++index) {
        first->capture("before the second");
    }
    const auto second = startInstance();
    captureUnderLoad({first, second}, [&] {
        first->flush();
        second->flush();
    });
    first->close();
    second->close();
    drainFolder();
    expectEveryCapturedEventOnce();
}

}  // namespace
}  // namespace didedor::testing
