#include "crashreporter/report/image_index.h"

#include <algorithm>
#include <limits>
#include <set>

namespace klcrash::report {
namespace {

constexpr uint64_t kTop = std::numeric_limits<uint64_t>::max();

struct Edge {
    uint64_t at;
    bool opens;  // the image starts at `at`; otherwise it ended just before
    std::size_t image;
};

// The last address of an image, inclusive; the top of memory when base + size passes it.
uint64_t lastAddress(const KLCrashReportBinaryImageInfo& image) {
    const uint64_t base = image.imageBaseAddress();
    return image.imageSize() - 1 > kTop - base ? kTop : base + (image.imageSize() - 1);
}

}  // namespace

ImageAddressIndex::ImageAddressIndex(const std::vector<KLCrashReportBinaryImageInfo>& images) {
    std::vector<Edge> edges;
    edges.reserve(images.size() * 2);
    for (std::size_t i = 0; i < images.size(); ++i) {
        if (images[i].imageSize() == 0)
            continue;
        edges.push_back({images[i].imageBaseAddress(), true, i});
        const uint64_t last = lastAddress(images[i]);
        if (last != kTop)
            edges.push_back({last + 1, false, i});
    }
    std::sort(edges.begin(), edges.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });

    // Sweep the edges in address order; between two edge addresses the set of containing images
    // does not change, and its smallest index is the range's image.
    std::set<std::size_t> open;
    for (std::size_t e = 0; e < edges.size();) {
        const uint64_t at = edges[e].at;
        for (; e < edges.size() && edges[e].at == at; ++e) {
            if (edges[e].opens)
                open.insert(edges[e].image);
            else
                open.erase(edges[e].image);
        }
        if (open.empty())
            continue;
        const uint64_t last = e < edges.size() ? edges[e].at - 1 : kTop;
        const std::size_t image = *open.begin();
        if (!ranges_.empty() && ranges_.back().image == image && ranges_.back().last + 1 == at)
            ranges_.back().last = last;
        else
            ranges_.push_back({at, last, image});
    }
}

std::size_t ImageAddressIndex::find(uint64_t address) const {
    auto after = std::upper_bound(ranges_.begin(), ranges_.end(), address,
                                  [](uint64_t value, const Range& range) { return value < range.first; });
    if (after == ranges_.begin())
        return npos;
    const Range& range = *(after - 1);
    return address <= range.last ? range.image : npos;
}

}  // namespace klcrash::report
