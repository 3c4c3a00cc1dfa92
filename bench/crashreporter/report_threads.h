#pragma once

#include "crashreporter/report/crash_report.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

// How many threads of a written report have frames: a thread the writer could not stop has none.
inline size_t threads_with_frames(const std::vector<uint8_t>& report_bytes) {
    KLCrashError error;
    const auto report = KLCrashReport::fromData(report_bytes, &error);
    if (report == nullptr)
        return 0;
    return static_cast<size_t>(
        std::count_if(report->threads().begin(), report->threads().end(),
                      [](const auto& thread) { return !thread.stackFrames().empty(); }));
}
