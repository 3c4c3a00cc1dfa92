#pragma once

#include "crashreporter/report/report_models.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace klcrash::report {

// Finds the image that contains an address in logarithmic time. Images may overlap; the
// answer is always the first containing image in report order. The address space is cut into
// ranges at every image's start and end, and each range remembers that first image.
class ImageAddressIndex {
public:
    explicit ImageAddressIndex(const std::vector<KLCrashReportBinaryImageInfo>& images);

    /// Index into the images of the first one containing address, or npos.
    std::size_t find(uint64_t address) const;

    static constexpr std::size_t npos = static_cast<std::size_t>(-1);

private:
    struct Range {
        uint64_t first;  // first address of the range
        uint64_t last;   // last address, inclusive, so a range may end at the top of memory
        std::size_t image;
    };

    std::vector<Range> ranges_;  // sorted, disjoint
};

}  // namespace klcrash::report
