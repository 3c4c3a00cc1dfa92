// DideDorRemoteConfig: the project's remote configuration and the user's feature flags.
//
// The remote configuration is fetched once per set-up (the cached copy from the last run serves
// until it arrives) and decides whether flags are loaded at all ("hasFeatureFlags"), whether
// session recording is on ("sessionRecording") and whether exceptions are captured
// ("errorTracking"). Flags are loaded from the flags endpoint with at most one request in flight:
// a reload while one runs replaces any waiting reload, whose callback gets the cached flags at
// once. Flags, payloads and their metadata are kept in memory and in the SDK's key files;
// bootstrap values from the configuration stand in until the first answer.
//
// Threads: requests start and their answers are applied on the component's own serial queue.
// Listeners and the "DideDorDidReceiveFeatureFlags" notification run through `MainQueue`: by
// default the SDK's main queue and its default notification centre. Every group of fields has its own lock;
// none is held while calling out (listeners, the facade's person-properties closure, the flag-called
// callback).
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/executor.h"
#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/serial_queue.h"
#include "DideDor/core/storage.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/feature_flag_properties.h"
#include "DideDor/transport/feature_flag_result.h"

namespace didedor {

class DideDorRemoteConfig : public std::enable_shared_from_this<DideDorRemoteConfig> {
public:
    using PersonPropertiesProvider = std::function<nlohmann::json()>;
    using FeatureFlagCalledCallback =
        std::function<void(const std::string& key, const nlohmann::json& value)>;
    using FlagsCallback = std::function<void(std::optional<nlohmann::json>)>;

    // Where listeners run and how a named notification is posted. Without an executor they run
    // on the component's queue; without a poster nothing is posted.
    struct MainQueue {
        DideDorExecutor executor;
        std::function<void(std::string_view name)> postNotification;

        // DideDorMainQueue and the default notification centre.
        static MainQueue sdk();
    };

    struct BootstrapCallMetadata {
        nlohmann::json response;
        std::optional<nlohmann::json> payload;
        bool usedBootstrapValue = false;
    };

    static constexpr std::string_view hasFeatureFlagsKey = "hasFeatureFlags";

    // Applies bootstrap values, loads the cached state, then fetches the remote configuration.
    static std::shared_ptr<DideDorRemoteConfig> create(std::shared_ptr<DideDorConfig> config,
                                                       std::shared_ptr<DideDorStorage> storage,
                                                       std::shared_ptr<DideDorApi> api,
                                                       PersonPropertiesProvider getDefaultPersonProperties,
                                                       FeatureFlagCalledCallback featureFlagCalledCallback,
                                                       MainQueue mainQueue = MainQueue::sdk());
    DideDorRemoteConfig(const DideDorRemoteConfig&) = delete;
    DideDorRemoteConfig& operator=(const DideDorRemoteConfig&) = delete;

    std::optional<nlohmann::json> flags();
    std::optional<nlohmann::json> featureFlags();
    // The "$feature/<key>" properties and "$active_feature_flags" of the cached flags: made once
    // each time the flags change and shared, unchanged, by every event until the next change.
    // Never waits for the flags' files.
    std::shared_ptr<const nlohmann::json> featureFlagProperties();
    std::optional<nlohmann::json> featureFlagPayloads();
    std::optional<nlohmann::json> remoteConfig();

    void reloadFeatureFlags(FlagsCallback callback = nullptr);
    std::optional<DideDorFeatureFlagResult> getFeatureFlagResult(const std::string& key);
    // Nothing when no flags were ever cached; an empty list when the cache is empty.
    std::optional<std::vector<DideDorFeatureFlagResult>> getFeatureFlags();

    // What the facade reports with a flag call, each read while holding featureFlagsLock(). The
    // request id and evaluation time of the last flags answer come from the key files when this
    // process has not had an answer yet.
    std::mutex& featureFlagsLock() { return featureFlagsLock_; }
    std::optional<std::string> requestIdLocked();
    std::optional<int64_t> evaluatedAtLocked();
    // The detailed flag dictionary of the last answer (reasons and metadata per flag key).
    std::optional<nlohmann::json> flagDetailsLocked();
    std::optional<BootstrapCallMetadata> getBootstrappedValueLocked(const std::string& key) const;

    // A change to the properties for flags is kept only when it is stored: one the storage refuses
    // leaves them as they were, and while their file, unreadable at set-up, cannot be read, changes
    // other than emptying them all are refused, as writing them would lose what the file holds.
    // Merges into the person properties for flags (new values win) and stores them.
    void setPersonPropertiesForFlags(const nlohmann::json& properties);
    void resetPersonPropertiesForFlags();
    // Empty all group types' properties, or one type's, and store the rest.
    void resetGroupPropertiesForFlags();
    void resetGroupPropertiesForFlags(const std::string& groupType);
    // Merges into the group type's properties; the caller holds groupPropertiesForFlagsLock().
    // False when the change was refused.
    bool setGroupPropertiesForFlagsLocked(const std::string& groupType, const nlohmann::json& properties);
    std::mutex& groupPropertiesForFlagsLock() { return groupPropertiesForFlagsLock_; }

    void clearFeatureFlags();
    // Forgets flags, bootstrap values and properties for flags; the remote configuration stays. A
    // flags request already out is answered to its caller with the flags as reset left them.
    void reset();

    bool autoCaptureExceptions();
    bool sessionReplayFlagActive();
    void setCanReloadFlagsForTesting(bool canReload);

    DideDorMulticastCallback<std::optional<nlohmann::json>> onRemoteConfigLoaded;
    DideDorMulticastCallback<std::optional<nlohmann::json>> onFeatureFlagsLoaded;

private:
    struct PendingFeatureFlagsRequest {
        std::string distinctId;
        std::optional<std::string> anonymousId;
        std::optional<std::string> deviceId;
        std::map<std::string, std::string> groups;
        FlagsCallback callback;
        // reset() calls made before the ids were read: an answer asked for before a later reset
        // belongs to the user before it.
        uint64_t resetsBefore = 0;
    };

    DideDorRemoteConfig(std::shared_ptr<DideDorConfig> config, std::shared_ptr<DideDorStorage> storage,
                        std::shared_ptr<DideDorApi> api, PersonPropertiesProvider getDefaultPersonProperties,
                        FeatureFlagCalledCallback featureFlagCalledCallback, MainQueue mainQueue);

    // remote_config.cpp
    void start();
    void loadRemoteConfig();
    void finishRemoteConfigLoad(std::optional<nlohmann::json> response);
    void afterRemoteConfigFetch(const std::optional<nlohmann::json>& response);
    void preloadFeatureFlags();
    void loadSessionRecordingState();
    bool isRecordingActive(const nlohmann::json& featureFlags, const nlohmann::json& sessionRecording);
    void updateErrorTracking(const std::optional<nlohmann::json>& remoteConfig);
    void loadErrorTrackingState();
    void loadPropertiesForFlags();
    void onMainQueue(std::function<void(DideDorRemoteConfig&)> work);

    // remote_config_flags.cpp
    void sendFeatureFlagsRequest(PendingFeatureFlagsRequest request);
    nlohmann::json personPropertiesForRequest();
    void notifyFeatureFlagsLoaded(std::optional<nlohmann::json> flags);
    void finishFeatureFlagsLoad(const std::optional<nlohmann::json>& flags);
    bool applyBootstrapFlags();
    void clearFeatureFlagsLocked();
    std::optional<nlohmann::json> cachedFeatureFlags();
    // The flag values, read from their key file (within the flag bounds) on first use; the caller
    // holds featureFlagsLock_.
    std::optional<nlohmann::json>& cachedFlagValuesLocked();
    // Replaces the flag values and their event properties; the caller holds featureFlagsLock_ and
    // writes the key file afterwards.
    void setFeatureFlagsLocked(nlohmann::json values);
    void publishFlagPropertiesLocked();

    // remote_config_response.cpp
    void processFeatureFlagsResponse(std::optional<nlohmann::json> response, const FlagsCallback& callback,
                                     uint64_t resetsBefore);
    void applyFlagsResponse(const nlohmann::json& response, uint64_t resetsBefore,
                            std::optional<nlohmann::json>& result);
    void filterBootstrap();
    // Fills the field from its key file when it is still unset; the caller holds its lock.
    // The field, read from storage on first use. A key found absent is not looked for again: every
    // log line reads the flags on the caller's thread, and before the first flags answer there
    // is no file to find. Every writer of such a key sets its field too.
    std::optional<nlohmann::json>& loadCached(std::optional<nlohmann::json>& field, StorageKey key);

    const std::shared_ptr<DideDorConfig> config_;
    const std::shared_ptr<DideDorStorage> storage_;
    const std::shared_ptr<DideDorApi> api_;
    const PersonPropertiesProvider getDefaultPersonProperties_;
    const FeatureFlagCalledCallback featureFlagCalledCallback_;
    const MainQueue mainQueue_;

    std::mutex loadingFeatureFlagsLock_;
    bool loadingFeatureFlags_ = false;
    std::optional<PendingFeatureFlagsRequest> pendingFeatureFlagsRequest_;

    std::mutex sessionReplayLock_;
    bool sessionReplayFlagActive_ = false;
    std::optional<double> recordingSampleRate_;

    std::mutex errorTrackingLock_;
    bool autoCaptureExceptions_ = false;

    std::mutex featureFlagsLock_;
    std::optional<nlohmann::json> flags_;
    std::optional<nlohmann::json> featureFlags_;
    std::optional<nlohmann::json> featureFlagPayloads_;
    std::optional<std::string> requestId_;
    std::optional<int64_t> evaluatedAt_;
    // Taken inside featureFlagsLock_ by the writers; the events' reads take only this one.
    std::mutex flagPropertiesLock_;
    std::shared_ptr<const nlohmann::json> flagProperties_ = makeFeatureFlagProperties(std::nullopt);
    nlohmann::json bootstrappedFlags_ = nlohmann::json::object();
    nlohmann::json bootstrappedPayloads_ = nlohmann::json::object();
    bool flagsLoadedFromRemote_ = false;
    // How many times reset() ran: a flags answer asked for before the last one is not applied.
    uint64_t resets_ = 0;

    std::mutex remoteConfigLock_;
    std::optional<nlohmann::json> remoteConfig_;
    bool remoteConfigDidFetch_ = false;
    std::mutex loadingRemoteConfigLock_;
    bool loadingRemoteConfig_ = false;

    std::mutex personPropertiesForFlagsLock_;
    nlohmann::json personPropertiesForFlags_ = nlohmann::json::object();
    // Their file could not be read at set-up, nor since; a flags request or a change reads it again.
    bool personPropertiesForFlagsUnread_ = false;
    std::mutex groupPropertiesForFlagsLock_;
    nlohmann::json groupPropertiesForFlags_ = nlohmann::json::object();
    bool groupPropertiesForFlagsUnread_ = false;

    std::atomic<bool> canReloadFlagsForTesting_{true};
    // Taken inside the field locks, never around another lock.
    std::mutex absentKeysLock_;
    std::set<StorageKey> absentKeys_;
    DideDorSerialQueue dispatchQueue_{"didedor-config"};
};

}  // namespace didedor
