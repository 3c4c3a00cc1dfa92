#pragma once

#include "crashreporter/report/report_encoder.h"

#include <cstddef>

// A frame source over frames already in memory, such as a backtrace gathered before the
// report is written.
struct klcrash_report_frame_array {
    const klcrash_report_frame* frames;
    size_t count;
    size_t next;  // position of the walk
};

/// A source that yields frames[0 .. count) in order. The array must outlive the source.
klcrash_report_frame_source klcrash_report_frame_array_source(klcrash_report_frame_array* array,
                                                              const klcrash_report_frame* frames,
                                                              size_t count);
