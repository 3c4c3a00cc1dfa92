// DideDorSDK::capture() on the caller's thread with the real event queue: the time one capture
// keeps its caller (p50 and p99 over every capture of the run) while the queue uploads to the
// service double on loopback, and the events per second the queue takes in and writes to disk
// while one thread captures as fast as it can.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <optional>
#include <vector>

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/transport/config.h"
#include "bench/DideDor/bench_folder.h"
#include "devserver/devserver.h"

namespace didedor {
namespace {

using Clock = std::chrono::steady_clock;

// An SDK set up as the app sets it up, pointed at the double.
struct CaptureRoad {
    // `flushAt` replaces the configuration's upload threshold.
    explicit CaptureRoad(std::optional<int64_t> flushAt = std::nullopt) : flushAt(flushAt) {
        server.start();
        setUp();
    }
    ~CaptureRoad() { sdk->close(); }

    void setUp() {
        auto config = std::make_shared<DideDorConfig>("bench-project", server.baseUrl());
        config->flushAt = flushAt.value_or(config->flushAt);
        // Nothing may be dropped for want of room while the worker and the uploads catch up.
        config->maxQueueSize = 1'000'000;
        // As the app has it.
        config->preloadFeatureFlags = false;
        sdk->setup(config);
    }

    const std::optional<int64_t> flushAt;
    bench::BenchFolder folder;
    tavlen::devserver::DevServer server;
    std::shared_ptr<DideDorSDK> sdk = std::make_shared<DideDorSDK>();
};

const nlohmann::json& rewriteProperties() {
    static const nlohmann::json properties = {{"tone", "professional"},
                                              {"source_surface", "macos"},
                                              {"input_size", "100-499"},
                                              {"duration_ms", 812}};
    return properties;
}

double percentile(std::vector<double>& samples, double fraction) {
    const auto at = static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1));
    std::nth_element(samples.begin(), samples.begin() + static_cast<std::ptrdiff_t>(at), samples.end());
    return samples[at];
}

// One capture per iteration, each timed on its own; the uploads it sets off run meanwhile.
void BM_CaptureOnCallersThread(benchmark::State& state) {
    CaptureRoad road;
    std::vector<double> micros;
    micros.reserve(200'000);
    for (auto _ : state) {
        const auto start = Clock::now();
        road.sdk->capture("rewrite_completed", rewriteProperties());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["p50_us"] = percentile(micros, 0.50);
    state.counters["p99_us"] = percentile(micros, 0.99);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureOnCallersThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// 10,000 captures as fast as one thread goes, until the queue's worker has written every one of
// them to disk (close() waits for that; the service is not involved, the threshold for an upload
// is never reached): items_per_second is the rate the queue sustains, caller_events_per_second
// the rate at which the captures returned.
void BM_SustainedEventsIntoTheQueue(benchmark::State& state) {
    constexpr int64_t kEvents = 10'000;
    CaptureRoad road(kEvents + 1);
    double callerSeconds = 0;
    for (auto _ : state) {
        state.PauseTiming();
        road.setUp();
        state.ResumeTiming();
        const auto start = Clock::now();
        for (int64_t index = 0; index < kEvents; ++index) {
            road.sdk->capture("rewrite_completed", rewriteProperties());
        }
        callerSeconds += std::chrono::duration<double>(Clock::now() - start).count();
        road.sdk->close();
    }
    const auto events = static_cast<double>(state.iterations() * kEvents);
    state.SetItemsProcessed(state.iterations() * kEvents);
    state.counters["caller_events_per_second"] = events / callerSeconds;
}
BENCHMARK(BM_SustainedEventsIntoTheQueue)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace didedor
