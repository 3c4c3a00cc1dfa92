/*
 * Maps storage keys to their text names and back through one table indexed by the enum's numeric
 * value. The forward lookups index the table directly, while the reverse lookup walks the key list
 * and compares raw names, so the enum, the table and the key list must agree in order and length.
 */
#include "DideDor/core/storage_key.h"

namespace didedor {

namespace {

struct KeyNames {
    std::string_view raw;
    std::string_view caseName;
};

// Row order must follow the enum's declaration: queue has value 2, so row 2 holds its names.
// Swapped rows would still compile, but each key would then resolve to the other's file.
constexpr std::array<KeyNames, 28> kNames = {{
    {"didedor.distinctId", "distinctId"},
    {"didedor.anonymousId", "anonymousId"},
    {"didedor.queueFolder.uuid", "queue"},
    {"didedor.queueFolder", "oldQueueFolder"},
    {"didedor.queue.plist", "oldQueuePlist"},
    {"didedor.replayFolder.uuid", "replayQeueue"},
    {"didedor.replayFolder", "oldReplayQueue"},
    {"didedor.replayBufferFolder", "replayBufferQueue"},
    {"didedor.logsFolder", "logsQueue"},
    {"didedor.enabledFeatureFlags", "enabledFeatureFlags"},
    {"didedor.enabledFeatureFlagPayloads", "enabledFeatureFlagPayloads"},
    {"didedor.flags", "flags"},
    {"didedor.groups", "groups"},
    {"didedor.registerProperties", "registerProperties"},
    {"didedor.optOut", "optOut"},
    {"didedor.sessionReplay", "sessionReplay"},
    {"didedor.isIdentified", "isIdentified"},
    {"didedor.enabledPersonProcessing", "personProcessingEnabled"},
    {"didedor.remoteConfig", "remoteConfig"},
    {"didedor.surveySeen", "surveySeen"},
    {"didedor.lastSeenSurveyDate", "lastSeenSurveyDate"},
    {"didedor.requestId", "requestId"},
    {"didedor.evaluatedAt", "evaluatedAt"},
    {"didedor.personPropertiesForFlags", "personPropertiesForFlags"},
    {"didedor.groupPropertiesForFlags", "groupPropertiesForFlags"},
    {"didedor.errorTracking", "errorTracking"},
    {"didedor.capturePerformance", "capturePerformance"},
    {"didedor.deviceId", "deviceId"},
}};

constexpr std::array<StorageKey, 28> makeAllKeys() {
    std::array<StorageKey, 28> keys{};
    for (size_t index = 0; index < keys.size(); ++index) {
        keys[index] = static_cast<StorageKey>(index);
    }
    return keys;
}

}  // namespace

const std::array<StorageKey, 28> kAllStorageKeys = makeAllKeys();

std::string_view rawValue(StorageKey key) {
    // The key must be a declared enumerator, 0 to 27, as operator[] does no bounds check.
    return kNames[static_cast<size_t>(key)].raw;
}

std::string_view caseName(StorageKey key) {
    return kNames[static_cast<size_t>(key)].caseName;
}

std::optional<StorageKey> storageKeyFromRawValue(std::string_view raw) {
    for (StorageKey key : kAllStorageKeys) {
        // The match is exact: "didedor.queueFolder.uuid" gives queue, while the case name "queue"
        // gives nothing.
        if (rawValue(key) == raw) {
            return key;
        }
    }
    return std::nullopt;
}

}  // namespace didedor
