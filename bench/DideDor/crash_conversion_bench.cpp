// What set-up does with the previous run's crash report of about 1 MiB: decode it and turn it
// into the properties of one "$exception" event, with the crashed run's context and a full
// trail of exception steps from its custom data.
#include <benchmark/benchmark.h>

#include "DideDor/errors/crash_report_event.h"
#include "bench/crashreporter/large_report.h"

namespace didedor {
namespace {

// The custom data the SDK's writer leaves: the event context and steps filling their budget.
std::string crashedRunCustomData(int64_t stepsBudget) {
    nlohmann::json steps = nlohmann::json::array();
    for (int64_t bytes = 0; bytes < stepsBudget;) {
        nlohmann::json step = {{"$message", "opened document " + std::to_string(steps.size())},
                               {"$timestamp", "2026-05-01T10:20:30.123Z"},
                               {"screen", "editor"}};
        bytes += static_cast<int64_t>(step.dump().size());
        steps.push_back(std::move(step));
    }
    return nlohmann::json{
        {"distinct_id", "u1"},
        {"event_properties",
         {{"$lib", "didedor-ios"}, {"$session_id", "01a26b47-856d-72f8-8bb8-c9f8fd59e5cd"}}},
        {"$exception_steps", std::move(steps)}}
        .dump();
}

void BM_CrashConversionOfAOneMebibyteReport(benchmark::State& state) {
    const DideDorErrorTrackingConfig config;
    const std::vector<uint8_t> bytes =
        klcrash::bench::LargeReport(crashedRunCustomData(config.exceptionSteps.maxBytes)).encoded();
    size_t frames = 0;
    for (auto _ : state) {
        KLCrashError error;
        const std::unique_ptr<KLCrashReport> report = KLCrashReport::fromData(bytes, &error);
        if (!report) {
            state.SkipWithError(error.message.c_str());
            break;
        }
        const std::optional<DideDorCrashEvent> event = crashEventFromReport(*report, config);
        frames = event ? event->properties["$exception_list"][0]["stacktrace"]["frames"].size() : 0;
        benchmark::DoNotOptimize(frames);
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["report_bytes"] = static_cast<double>(bytes.size());
    state.counters["frames"] = static_cast<double>(frames);
}
BENCHMARK(BM_CrashConversionOfAOneMebibyteReport)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace didedor
BENCHMARK_MAIN();
