#pragma once

#include "crashreporter/report/report_encoder.h"

#include <cstddef>
#include <cstdint>

// Encoders of whole report fields whose contents are known up front. Each writes its field
// (tag, length, body) to file, or only measures it when file is null, and returns its size.
namespace klcrash::report {

/// Report info, system info, machine info, application info and process info, in that order.
size_t pack_fixed_sections(klcrash_async_file* file, const klcrash_report_fixed_sections& fixed);

size_t pack_signal(klcrash_async_file* file, const klcrash_report_signal& signal);

size_t pack_image(klcrash_async_file* file, const klcrash_report_image& image);

/// One stack frame entry as field id of its thread or exception.
size_t pack_frame(klcrash_async_file* file, uint32_t id, const klcrash_report_frame& frame);

size_t pack_register(klcrash_async_file* file, uint32_t id, const klcrash_report_register& value);

}  // namespace klcrash::report
