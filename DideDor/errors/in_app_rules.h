// Which stack frames are the application's own code.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "DideDor/transport/feature_configs.h"

namespace didedor {

// First match wins: the host's includes, the host's excludes, the system's own libraries, a
// system library folder; otherwise the configured default.
bool isInAppFrame(std::string_view module, const std::optional<std::string>& path,
                  const DideDorErrorTrackingConfig& config);

// Images under /lib, /lib64, /usr/lib or /usr/lib64 come with the system.
bool isSystemImagePath(const std::optional<std::string>& path);

}  // namespace didedor
