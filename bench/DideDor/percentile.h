// The sample below which the given fraction of the samples lies (0.5 the median).
#pragma once

#include <algorithm>
#include <vector>

namespace didedor::bench {

inline double percentile(std::vector<double> samples, double fraction) {
    std::sort(samples.begin(), samples.end());
    return samples[static_cast<size_t>(fraction * static_cast<double>(samples.size() - 1))];
}

}  // namespace didedor::bench
