// The event queue on the capturing thread: one add at a given depth (p50 and p99; no file I/O
// happens on that thread), and set-up over a full queue folder.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "DideDor/core/storage_manager.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/file_backed_queue.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/upload_queue.h"
#include "bench/DideDor/bench_folder.h"
#include "bench/DideDor/percentile.h"

namespace didedor {
namespace {

DideDorEvent makeEvent() {
    return DideDorEvent("rewrite_completed", "0190a3f2-7b1c-7d2e-8f00-0123456789ab",
                        {{"tone", "casual"},
                         {"$session_id", "0190a3f2-7b1c-7d2e-8f00-0123456789ac"},
                         {"$app_version", "2.1.0"},
                         {"$os_version", "12.0.0"},
                         {"characters", 412}},
                        std::chrono::system_clock::now(), TimeBasedEpochGenerator::shared().v7());
}

std::string eventRecord() {
    return makeEvent().toJSON().dump();
}

// The queue's uploads are not what is measured: nothing is ever sent.
struct NoUploads {
    void batch(std::vector<DideDorEvent>, std::function<void(DideDorUploadInfo)>) {}
    void snapshot(std::vector<DideDorEvent>, std::function<void(DideDorUploadInfo)>) {}
};

// One add on the capturing thread (building the event included) with the queue already holding
// `range(0)` records; the queue's worker writes meanwhile, as it does in the program.
void BM_QueueAddAtDepth(benchmark::State& state) {
    bench::BenchFolder folder;
    DideDorConfig config("bench-project");
    config.flushAt = 1'000'000;
    const auto storage = DideDorStorage::open(config);
    DideDorQueue<DideDorEvent> queue(config, *storage, nullptr,
                                     eventsEndpoint(std::make_shared<NoUploads>()));
    for (int64_t index = 0; index < state.range(0); ++index) {
        queue.add(makeEvent());
    }
    queue.waitUntilDone();
    std::vector<double> microseconds;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        queue.add(makeEvent());
        const std::chrono::duration<double, std::micro> took = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(took.count() / 1e6);
        microseconds.push_back(took.count());
    }
    queue.waitUntilDone();
    state.counters["p50_us"] = bench::percentile(microseconds, 0.50);
    state.counters["p99_us"] = bench::percentile(microseconds, 0.99);
}
BENCHMARK(BM_QueueAddAtDepth)->Arg(0)->Arg(500)->Arg(1000)->UseManualTime()->Unit(benchmark::kMicrosecond);

// Opening the key store, reading the identity and loading an event queue of 1,000 files.
void BM_SetUpWithFullQueue(benchmark::State& state) {
    bench::BenchFolder folder;
    const DideDorConfig config("bench-project");
    const auto storage = DideDorStorage::open(config);
    {
        DideDorFileBackedQueue queue(storage->url(StorageKey::queue));
        queue.setup();
        const std::string record = eventRecord();
        queue.addAll(std::vector<std::string_view>(1000, record));
    }
    for (auto _ : state) {
        const auto reopened = DideDorStorage::open(config);
        DideDorStorageManager identity(reopened, config);
        benchmark::DoNotOptimize(identity.getDistinctId());
        DideDorFileBackedQueue queue(reopened->url(StorageKey::queue));
        queue.setup();
        benchmark::DoNotOptimize(queue.depth());
    }
}
BENCHMARK(BM_SetUpWithFullQueue)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace didedor

BENCHMARK_MAIN();
