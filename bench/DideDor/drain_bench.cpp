// The upload queue against the service double on loopback: how long 1,000 captured events take
// to reach it, with the queue's folder on the disk of the user's data folder (the label names its
// file system), and how many requests an idle queue sends while its flush timer keeps ticking.
#include <benchmark/benchmark.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "DideDor/core/storage.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/upload_queue.h"
#include "bench/DideDor/bench_folder.h"
#include "devserver/devserver.h"

namespace didedor {
namespace {

using EventQueue = DideDorQueue<DideDorEvent>;

// The SDK's client, which also counts the events the service accepted.
class CountingApi : public DideDorApi {
public:
    using DideDorApi::DideDorApi;

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        DideDorApi::batch(events, [this, count = events.size(),
                                   completion = std::move(completion)](DideDorUploadInfo info) {
            const bool accepted = info.statusCode == 200;
            completion(std::move(info));
            if (accepted) {
                std::lock_guard lock(mutex_);
                accepted_ += count;
                changed_.notify_all();
            }
        });
    }

    // False when the service did not accept `count` events within a minute.
    bool waitForAccepted(size_t count) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, std::chrono::minutes(1), [&] { return accepted_ >= count; });
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    size_t accepted_ = 0;
};

struct Road {
    explicit Road(double flushIntervalSeconds) {
        server.start();
        config = std::make_shared<DideDorConfig>("bench-project", server.baseUrl());
        config->flushAt = 50;
        config->flushIntervalSeconds = flushIntervalSeconds;
        storage = DideDorStorage::open(*config);
        api = std::make_shared<CountingApi>(config);
        queue = std::make_unique<EventQueue>(*config, *storage, nullptr, eventsEndpoint(api));
    }

    bench::BenchFolder folder;
    tavlen::devserver::DevServer server;
    std::shared_ptr<DideDorConfig> config;
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<CountingApi> api;
    std::unique_ptr<EventQueue> queue;
};

// From the first add until the service has accepted all 1,000 events (20 batches of 50).
void BM_DrainThousandEvents(benchmark::State& state) {
    Road road(3600);
    size_t sent = 0;
    for (auto _ : state) {
        for (int index = 0; index < 1000; ++index) {
            road.queue->add(DideDorEvent("rewrite_completed", "bench-user", nlohmann::json{{"index", index}},
                                         std::chrono::system_clock::now(),
                                         TimeBasedEpochGenerator::shared().v7()));
        }
        sent += 1000;
        if (!road.api->waitForAccepted(sent)) {
            state.SkipWithError("the queue did not drain");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * 1000);
    state.SetLabel(road.folder.fileSystem());
}
BENCHMARK(BM_DrainThousandEvents)->Unit(benchmark::kMillisecond)->UseRealTime();

// An empty queue whose timer ticks every 10 ms for five seconds: the requests it sends, as a rate
// per minute (0 expected), and the timer ticks that rate covers.
void BM_IdleRequestsPerMinute(benchmark::State& state) {
    constexpr double kTickSeconds = 0.01;
    constexpr auto kIdle = std::chrono::seconds(5);
    Road road(kTickSeconds);
    for (auto _ : state) {
        road.queue->start(true, false);
        std::this_thread::sleep_for(kIdle);
        road.queue->stop();
    }
    const auto requests = static_cast<double>(road.server.control().requests().size());
    const double minutes =
        static_cast<double>(state.iterations()) * std::chrono::duration<double>(kIdle).count() / 60;
    state.counters["requests_per_minute"] = requests / minutes;
    state.counters["timer_ticks"] = minutes * 60 / kTickSeconds;
}
BENCHMARK(BM_IdleRequestsPerMinute)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace
}  // namespace didedor
