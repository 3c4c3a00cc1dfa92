/*
 * Builds a report in memory with equal numbers of images and frames and times its conversion to
 * standard text. The report is made before the loop, so the timing covers the formatter and the
 * release of its string. Running three sizes lets the benchmark library fit how the time grows.
 */
#include "crashreporter/report/crash_report.h"
#include "crashreporter/report/text_formatter.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

// A report with as many images as frames, every frame in a different image: the case where
// looking each frame's image up dominates formatting.
KLCrashReport manyImagesReport(size_t count) {
    KLCrashReport::Sections sections{
        std::nullopt,
        KLCrashReportSystemInfo(KLCrashReportSystemInfo::Linux, "6.1.0", std::nullopt, 6,
                                KLCrashReportProcessorInfo(1, 0x1000007, 3), std::nullopt),
        std::nullopt,
        KLCrashReportApplicationInfo("com.kestrinlabs.tavlen", "42", std::nullopt),
        std::nullopt,
        KLCrashReportSignalInfo("SIGSEGV", "SEGV_MAPERR", 0, std::nullopt),
        std::nullopt,
        {},
        {},
        std::nullopt,
        std::nullopt};
    for (size_t i = 0; i < count; ++i) {
        // Listed from the highest address down, so report order and address order differ.
        const uint64_t base = 0x7f0000000000 + (count - i) * 0x10000;
        sections.images.emplace_back(KLCrashReportProcessorInfo(1, 0x1000007, 3), base, 0x8000,
                                     "/usr/lib/libcomponent-" + std::to_string(i) + ".so", std::nullopt);
    }
    std::vector<KLCrashReportStackFrameInfo> frames;
    for (size_t i = 0; i < count; ++i) {
        // Frame i lies 0x40 into the image listed at count - 1 - i: with 1000 images, frame 0 at
        // 0x7f0000010040 belongs to the last one listed.
        frames.emplace_back(0x7f0000000000 + (i + 1) * 0x10000 + 0x40, std::nullopt);
        // Threads hold at most 512 frames and the last takes the rest: 1000 frames make one thread
        // of 512 and one of 488.
        if (frames.size() == 512 || i + 1 == count) {
            // Read before the thread is added, so numbering starts at 0 and thread 0 is the
            // crashed one.
            const auto number = static_cast<int64_t>(sections.threads.size());
            sections.threads.emplace_back(number, std::move(frames), number == 0,
                                          std::vector<KLCrashReportRegisterInfo>{});
            // A moved-from vector has no promised content, so it is emptied before reuse.
            frames.clear();
        }
    }
    return KLCrashReport(std::move(sections));
}

void BM_FormatReportWithManyImages(benchmark::State& state) {
    const KLCrashReport report = manyImagesReport(static_cast<size_t>(state.range(0)));
    for (auto _ : state) {
        std::string text =
            KLCrashReportTextFormatter::stringValueForCrashReport(report, KLCrashReportTextFormat::Standard);
        benchmark::DoNotOptimize(text);
    }
    state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatReportWithManyImages)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(80000)
    ->Unit(benchmark::kMillisecond)
    ->Complexity();

}  // namespace
BENCHMARK_MAIN();
