// What the crash autocapture child and its tests agree on.
#pragma once

#include <nlohmann/json.hpp>

namespace crash_autocapture {

inline constexpr char kProjectToken[] = "phc_crash_autocapture";
inline constexpr char kAppIdentifier[] = "org.tavlen.crash-autocapture";

// A remote configuration that allows exception autocapture.
inline nlohmann::json remoteConfig() {
    return {{"hasFeatureFlags", false}, {"errorTracking", {{"autocaptureExceptions", true}}}};
}

}  // namespace crash_autocapture
