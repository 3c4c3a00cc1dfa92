// The body of a logs upload: one resource (the sending application), one instrumentation scope
// (the SDK) and the batch's records, with every attribute value in its typed form.
#pragma once

#include <optional>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/transport/feature_configs.h"
#include "DideDor/transport/log_record.h"

namespace didedor {

// The host's own resource attributes, overridden by the service's name, version and
// environment and by the SDK's and the system's facts. Built once at set-up.
nlohmann::json buildLogsResourceAttributes(const DideDorLogsConfig& config);

nlohmann::json encodeLogsPayload(const std::vector<DideDorLogRecord>& records, const nlohmann::json& resource,
                                 std::string_view sdkVersion);
nlohmann::json encodeLogRecord(const DideDorLogRecord& record);

// {"stringValue"}, {"boolValue"}, {"intValue": decimal text}, {"doubleValue"} (non-finite
// doubles as "NaN", "Infinity" or "-Infinity" texts), {"arrayValue"} or {"kvlistValue"}; nothing
// for null.
std::optional<nlohmann::json> encodeAnyValue(const nlohmann::json& value);
// [{"key", "value"}] ordered by key; members without an encoding are left out.
nlohmann::json encodeKeyValueList(const nlohmann::json& dictionary);

}  // namespace didedor
