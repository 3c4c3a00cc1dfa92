// One batch upload of 50 events through the HTTP client to the service double on loopback: the
// client's share of draining a queue (JSON, gzip, the session thread, the double's checks).
#include <benchmark/benchmark.h>

#include <condition_variable>
#include <mutex>

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/transport/api.h"
#include "devserver/devserver.h"

namespace didedor {
namespace {

// The events share a name and a tone, while the character count runs from 100 to 149 and each has
// its own moment and generated id.
std::vector<DideDorEvent> fiftyEvents() {
    std::vector<DideDorEvent> events;
    for (int index = 0; index < 50; ++index) {
        events.emplace_back("rewrite_completed", "0190a3f2-7b1c-7d2e-8f00-0123456789ab",
                            nlohmann::json{{"tone", "casual"}, {"characters", 100 + index}},
                            std::chrono::system_clock::now(), TimeBasedEpochGenerator::shared().v7());
    }
    return events;
}

// The batch is built outside the timed loop, and each iteration waits for its answer, so uploads
// do not overlap.
void BM_BatchUploadOf50(benchmark::State& state) {
    tavlen::devserver::DevServer server;
    server.start();
    DideDorApi api(std::make_shared<DideDorConfig>("bench-project", server.baseUrl()));
    const std::vector<DideDorEvent> events = fiftyEvents();
    std::mutex mutex;
    std::condition_variable done;
    for (auto _ : state) {
        bool finished = false;
        int64_t status = 0;
        api.batch(events, [&](DideDorUploadInfo info) {
            // Holding the lock through the notify keeps the iteration's locals alive until the
            // callback has finished with them. An upload without a status code gives 0 and fails
            // the test for 200.
            std::lock_guard lock(mutex);
            status = info.statusCode.value_or(0);
            finished = true;
            done.notify_one();
        });
        std::unique_lock lock(mutex);
        // The predicate also covers an answer that arrives before the wait begins.
        done.wait(lock, [&] { return finished; });
        if (status != 200) {
            state.SkipWithError("the double refused the batch");
            break;
        }
    }
    state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(events.size()));
}
// Real time is used because this thread mostly sleeps while the upload runs, which its CPU time
// would not show.
BENCHMARK(BM_BatchUploadOf50)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace
}  // namespace didedor

BENCHMARK_MAIN();
