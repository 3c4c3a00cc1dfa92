// DideDorSDK::capture() on the caller's thread with the real event queue, the SDK set up as the
// program sets it up (tavlen::AnalyticsConfiguration, whose privacy filter is its before-send step,
// allowed to run on the event queue's worker) and each event captured as the
// program's analytics service captures it (its moment given, its five rewrite properties): the
// time one capture keeps its caller (p50 and p99 over every capture of the run) while the queue
// uploads to the service double on loopback, back to back and paced as the program captures (also
// while another thread identifies and resets), and the events per second the queue takes in and
// writes to disk while one thread captures as fast as it can.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/transport/config.h"
#include "bench/DideDor/bench_folder.h"
#include "bench/DideDor/percentile.h"
#include "devserver/devserver.h"
#include "services/AnalyticsConfiguration.h"

namespace didedor {
namespace {

using Clock = std::chrono::steady_clock;

// An SDK set up as the program sets it up, pointed at the double.
struct CaptureRoad {
    // `flushAt` replaces the configuration's upload threshold.
    explicit CaptureRoad(std::optional<int64_t> flushAt = std::nullopt) : flushAt(flushAt) {
        server.start();
        setUp();
    }
    ~CaptureRoad() { sdk->close(); }

    void setUp() {
        const auto configuration = tavlen::AnalyticsConfiguration::resolve(
            QStringLiteral("bench-project"), QString::fromStdString(server.baseUrl()), std::nullopt,
            std::nullopt);
        auto config = configuration.sdkConfig();
        config->flushAt = flushAt.value_or(config->flushAt);
        // Nothing may be dropped for want of room while the worker and the uploads catch up.
        config->maxQueueSize = 1'000'000;
        sdk->setup(config);
    }

    // As the program's analytics service captures: with the moment the program recorded it.
    void capture(nlohmann::json properties) {
        sdk->capture("rewrite_completed", std::move(properties), std::nullopt,
                     std::chrono::system_clock::now());
    }

    const std::optional<int64_t> flushAt;
    bench::BenchFolder folder;
    tavlen::devserver::DevServer server;
    std::shared_ptr<DideDorSDK> sdk = std::make_shared<DideDorSDK>();
};

// What the program records with a completed rewrite, all of which its privacy filter keeps.
const nlohmann::json& rewriteProperties() {
    static const nlohmann::json properties = {{"rewrite_mode", "fix_grammar"},
                                              {"success_or_failure", "success"},
                                              {"response_time", 1240},
                                              {"app_version", "0.1.0"},
                                              {"character_count_bucket", "101-500"}};
    return properties;
}

// One capture per iteration, each timed on its own; the uploads it sets off run meanwhile.
void BM_CaptureOnCallersThread(benchmark::State& state) {
    CaptureRoad road;
    std::vector<double> micros;
    micros.reserve(200'000);
    for (auto _ : state) {
        const auto start = Clock::now();
        road.capture(rewriteProperties());
        micros.push_back(std::chrono::duration<double, std::micro>(Clock::now() - start).count());
    }
    state.counters["p50_us"] = bench::percentile(micros, 0.50);
    state.counters["p99_us"] = bench::percentile(micros, 0.99);
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CaptureOnCallersThread)->Unit(benchmark::kMicrosecond)->UseRealTime();

// What one capture keeps its caller, paced as the program captures: one per millisecond, each
// timed on its own (p50, p99 and the worst, in microseconds).
struct PacedCaptures {
    static constexpr int kCaptures = 3000;

    // Sleeps until the next millisecond tick, then times one capture.
    void captureOnTheNextTick(CaptureRoad& road, benchmark::State& state) {
        runOnTheNextTick([&] { road.capture(rewriteProperties()); }, state);
    }

    // The same with the properties handed over as the program hands them: a map it has just built
    // and no longer needs (built before the clock starts, as it is in the program).
    void captureHandedOverOnTheNextTick(CaptureRoad& road, benchmark::State& state) {
        nlohmann::json properties = rewriteProperties();
        runOnTheNextTick([&] { road.capture(std::move(properties)); }, state);
    }

    template <typename Work>
    void runOnTheNextTick(Work&& work, benchmark::State& state) {
        next += std::chrono::milliseconds(1);
        std::this_thread::sleep_until(next);
        const auto start = Clock::now();
        work();
        const std::chrono::duration<double> took = Clock::now() - start;
        state.SetIterationTime(took.count());
        micros.push_back(took.count() * 1e6);
    }

    void report(benchmark::State& state) const {
        state.counters["p50_us"] = bench::percentile(micros, 0.50);
        state.counters["p99_us"] = bench::percentile(micros, 0.99);
        state.counters["max_us"] = *std::max_element(micros.begin(), micros.end());
    }

    Clock::time_point next = Clock::now();
    std::vector<double> micros;
};

// One capture per tick, each made by `captureOnce`.
void capturePaced(benchmark::State& state,
                  void (PacedCaptures::*captureOnce)(CaptureRoad&, benchmark::State&)) {
    CaptureRoad road;
    PacedCaptures paced;
    for (auto _ : state) {
        (paced.*captureOnce)(road, state);
    }
    paced.report(state);
}

void pacedRun(benchmark::internal::Benchmark* benchmark) {
    benchmark->Iterations(PacedCaptures::kCaptures)->UseManualTime()->Unit(benchmark::kMicrosecond);
}

void BM_CapturePacedOnePerMillisecond(benchmark::State& state) {
    capturePaced(state, &PacedCaptures::captureOnTheNextTick);
}
BENCHMARK(BM_CapturePacedOnePerMillisecond)->Apply(pacedRun);

void BM_CapturePacedHandingOverItsProperties(benchmark::State& state) {
    capturePaced(state, &PacedCaptures::captureHandedOverOnTheNextTick);
}
BENCHMARK(BM_CapturePacedHandingOverItsProperties)->Apply(pacedRun);

// The floor under the paced figures: the same pacing around nothing but a copy of the captured
// properties, which is what any work costs this thread right after a millisecond asleep.
void BM_PacedControlCopiesTheProperties(benchmark::State& state) {
    PacedCaptures paced;
    for (auto _ : state) {
        paced.runOnTheNextTick(
            [] {
                nlohmann::json copy = rewriteProperties();
                benchmark::DoNotOptimize(copy);
            },
            state);
    }
    paced.report(state);
}
BENCHMARK(BM_PacedControlCopiesTheProperties)->Apply(pacedRun);

// The paced captures while another thread identifies a user and resets, over and over, each
// writing and flushing the identity's files: how long a capture waits behind them.
void BM_CapturePacedWhileAnotherThreadIdentifiesAndResets(benchmark::State& state) {
    CaptureRoad road;
    std::atomic<bool> done{false};
    std::atomic<int64_t> identityChanges{0};
    std::thread changing([&] {
        for (int64_t round = 0; !done; ++round) {
            road.sdk->identify("user-" + std::to_string(round));
            road.sdk->reset();
            identityChanges += 2;
        }
    });
    PacedCaptures paced;
    for (auto _ : state) {
        paced.captureOnTheNextTick(road, state);
    }
    done = true;
    changing.join();
    paced.report(state);
    state.counters["identify_and_reset_calls"] = static_cast<double>(identityChanges.load());
}
BENCHMARK(BM_CapturePacedWhileAnotherThreadIdentifiesAndResets)->Apply(pacedRun);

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
            road.capture(rewriteProperties());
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

BENCHMARK_MAIN();
