// captureLog on the caller's thread: building and stamping the record, the logs before-send and
// the hand-over to the logs queue, whose worker does the writing (p50 and p99 per line). The
// flags are cached, as they are once the first flags answer came; the queue never uploads.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "DideDor/core/storage.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/transport/config.h"
#include "bench/DideDor/bench_folder.h"
#include "bench/DideDor/percentile.h"

namespace didedor {
namespace {

// `range(0)` attributes of the caller on each line.
void BM_CaptureLog(benchmark::State& state) {
    bench::BenchFolder folder;
    // Nothing listens there: the remote configuration's fetch fails at once and nothing is sent.
    const auto config = std::make_shared<DideDorConfig>("bench-project", "http://127.0.0.1:9");
    config->disableReachabilityForTesting = true;
    config->disableQueueTimerForTesting = true;
    config->disableFlushOnBackgroundForTesting = true;
    config->preloadFeatureFlags = false;
    config->logs->flushAt = 1'000'000;
    // Every line takes the whole road instead of being refused by the rate cap.
    config->logs->rateCapMaxLogs = 0;
    DideDorStorage::open(*config)->setJSON(StorageKey::enabledFeatureFlags, {{"beta", true}, {"old", false}});
    const auto sdk = DideDorSDK::with(config);
    nlohmann::json attributes = nlohmann::json::object();
    for (int64_t index = 0; index < state.range(0); ++index) {
        attributes["attribute-" + std::to_string(index)] = index % 2 == 0 ? nlohmann::json(index) : "value";
    }
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        sdk->captureLog("document saved", DideDorLogSeverity::info, attributes);
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / 1e6);
        microseconds.push_back(took.count());
    }
    sdk->close();
    state.counters["p50_us"] = bench::percentile(microseconds, 0.50);
    state.counters["p99_us"] = bench::percentile(microseconds, 0.99);
}
BENCHMARK(BM_CaptureLog)->Arg(0)->Arg(8)->UseManualTime()->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace didedor
