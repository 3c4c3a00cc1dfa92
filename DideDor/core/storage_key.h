// The SDK's persisted keys. Each raw value is the name of the key's file or folder inside the
// storage folder; messages name a key by its case name.
#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace didedor {

enum class StorageKey {
    distinctId,
    anonymousId,
    queue,
    oldQueueFolder,
    oldQueuePlist,
    replayQeueue,
    oldReplayQueue,
    replayBufferQueue,
    logsQueue,
    enabledFeatureFlags,
    enabledFeatureFlagPayloads,
    flags,
    groups,
    registerProperties,
    optOut,
    sessionReplay,
    isIdentified,
    personProcessingEnabled,
    remoteConfig,
    surveySeen,
    lastSeenSurveyDate,
    requestId,
    evaluatedAt,
    personPropertiesForFlags,
    groupPropertiesForFlags,
    errorTracking,
    capturePerformance,
    deviceId,
};

// Every key in declaration order, the order in which older files are moved.
extern const std::array<StorageKey, 28> kAllStorageKeys;

std::string_view rawValue(StorageKey key);
std::string_view caseName(StorageKey key);
std::optional<StorageKey> storageKeyFromRawValue(std::string_view raw);

}  // namespace didedor
