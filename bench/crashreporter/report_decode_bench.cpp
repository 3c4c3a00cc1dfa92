/*
 * Times KLCrashReport::fromData on the bytes of one LargeReport, encoded once before the loop so
 * that only decoding, and freeing the decoded report, is measured.
 */
#include "bench/crashreporter/large_report.h"
#include "crashreporter/report/crash_report.h"

#include <benchmark/benchmark.h>

#include <vector>

namespace {

void BM_DecodeOneMebibyteReport(benchmark::State& state) {
    const std::vector<uint8_t> bytes = klcrash::bench::LargeReport().encoded();
    for (auto _ : state) {
        KLCrashError error;
        std::unique_ptr<KLCrashReport> report = KLCrashReport::fromData(bytes, &error);
        if (!report) {
            state.SkipWithError(error.message.c_str());
            break;
        }
        benchmark::DoNotOptimize(report);
    }
    // Throughput is based on the actual encoded size, not on kTargetBytes.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * bytes.size()));
    state.counters["report_bytes"] = static_cast<double>(bytes.size());
}
BENCHMARK(BM_DecodeOneMebibyteReport)->Unit(benchmark::kMillisecond);

}  // namespace
BENCHMARK_MAIN();
