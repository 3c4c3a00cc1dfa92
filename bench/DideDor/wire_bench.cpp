// Gzip of an upload body and identifier generation.
#include <benchmark/benchmark.h>

#include <chrono>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/gzip.h"

namespace didedor {
namespace {

// A batch body of 50 events as the upload queue sends it.
std::string batchBody() {
    nlohmann::json batch = nlohmann::json::array();
    for (int index = 0; index < 50; ++index) {
        // The tone alternates and the character count climbs from 100 to 443 (100 + 49 * 7), so
        // the events are similar but not identical, which affects how well the body compresses.
        DideDorEvent event("rewrite_completed", "0190a3f2-7b1c-7d2e-8f00-0123456789ab",
                           {{"tone", index % 2 == 0 ? "casual" : "concise"},
                            {"$session_id", "0190a3f2-7b1c-7d2e-8f00-0123456789ac"},
                            {"$lib", "didedor-ios"},
                            {"$lib_version", "3.66.1"},
                            {"$os_version", "12.0.0"},
                            {"$screen_width", 1920},
                            {"characters", 100 + index * 7}},
                           std::chrono::system_clock::now(), TimeBasedEpochGenerator::shared().v7());
        batch.push_back(event.toJSON());
    }
    return nlohmann::json{{"api_key", "bench-project"}, {"batch", batch}}.dump();
}

// The body is built and serialised before the loop, so the time covers gzipped alone.
void BM_GzipBatchOf50Events(benchmark::State& state) {
    const std::string body = batchBody();
    for (auto _ : state) {
        benchmark::DoNotOptimize(gzipped(body));
    }
    // Counts the bytes going into gzip, not the compressed result, so the rate is throughput over
    // the plain JSON.
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(body.size()));
}
BENCHMARK(BM_GzipBatchOf50Events);

void BM_V7Ids(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(TimeBasedEpochGenerator::shared().v7());
    }
    // Each thread reports its own iterations and the library adds them up, so the rate is that of
    // all threads together.
    state.SetItemsProcessed(state.iterations());
}
// With eight threads the calls go to the one shared generator at the same time; comparing with the
// single-threaded run shows what sharing it costs.
BENCHMARK(BM_V7Ids)->Threads(1)->Threads(8);

}  // namespace
}  // namespace didedor
