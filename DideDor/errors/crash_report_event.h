// The "$exception" event a crash report read back on the next launch becomes: the crash's
// properties over the event properties the crashed run had, its steps and its identity.
#pragma once

#include <chrono>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DideDor/transport/feature_configs.h"
#include "crashreporter/report/crash_report.h"

namespace didedor {

struct DideDorCrashEvent {
    nlohmann::json properties;
    // The crashed run's distinct id, when its custom data kept one.
    std::optional<std::string> distinctId;
    // The moment of the crash, when the report has it.
    std::optional<std::chrono::system_clock::time_point> timestamp;
};

// Nothing when the crash's exception type is one the configuration ignores.
std::optional<DideDorCrashEvent> crashEventFromReport(const KLCrashReport& report,
                                                      const DideDorErrorTrackingConfig& config);

}  // namespace didedor
