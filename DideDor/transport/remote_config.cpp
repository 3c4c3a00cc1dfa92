// Construction, the remote configuration and what it switches: session recording and exception
// capture.
#include "DideDor/transport/remote_config.h"

#include "DideDor/core/notification_center.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {

namespace {

// Gives nothing for a missing key, a value of another type or a non-object, so callers can tell
// "not stated" from false: {"a": 0} gives nothing for "a", {"a": false} gives false.
std::optional<bool> booleanMember(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) {
        return std::nullopt;
    }
    const auto member = object.find(key);
    if (member == object.end() || !member->is_boolean()) {
        return std::nullopt;
    }
    return member->get<bool>();
}

}  // namespace

DideDorRemoteConfig::MainQueue DideDorRemoteConfig::MainQueue::sdk() {
    return {DideDorMainQueue::shared().executor(), [](std::string_view name) {
                DideDorNotificationCenter::defaultCenter().post(std::string(name));
            }};
}

std::shared_ptr<DideDorRemoteConfig> DideDorRemoteConfig::create(
    std::shared_ptr<DideDorConfig> config, std::shared_ptr<DideDorStorage> storage,
    std::shared_ptr<DideDorApi> api, PersonPropertiesProvider getDefaultPersonProperties,
    FeatureFlagCalledCallback featureFlagCalledCallback, MainQueue mainQueue) {
    // The constructor is private, so std::make_shared cannot reach it. start() runs only once the
    // shared pointer exists: inside the constructor weak_from_this() would be empty, and work
    // queued with it would be dropped without a sign.
    std::shared_ptr<DideDorRemoteConfig> remoteConfig(new DideDorRemoteConfig(
        std::move(config), std::move(storage), std::move(api), std::move(getDefaultPersonProperties),
        std::move(featureFlagCalledCallback), std::move(mainQueue)));
    remoteConfig->start();
    return remoteConfig;
}

DideDorRemoteConfig::DideDorRemoteConfig(std::shared_ptr<DideDorConfig> config,
                                         std::shared_ptr<DideDorStorage> storage,
                                         std::shared_ptr<DideDorApi> api,
                                         PersonPropertiesProvider getDefaultPersonProperties,
                                         FeatureFlagCalledCallback featureFlagCalledCallback,
                                         MainQueue mainQueue)
    : config_(std::move(config)),
      storage_(std::move(storage)),
      api_(std::move(api)),
      getDefaultPersonProperties_(std::move(getDefaultPersonProperties)),
      featureFlagCalledCallback_(std::move(featureFlagCalledCallback)),
      mainQueue_(std::move(mainQueue)) {}

// The order matters. Whether recording is on can depend on a flag's value, so the flags are
// settled before the recording state is read. The fetch comes last because its answer is applied
// on another thread.
void DideDorRemoteConfig::start() {
    filterBootstrap();
    loadPropertiesForFlags();
    if (applyBootstrapFlags()) {
        notifyFeatureFlagsLoaded(cachedFeatureFlags());
    }
    // Read here, at set-up, so that no event waits for the flags' file.
    cachedFeatureFlags();
    loadSessionRecordingState();
    loadErrorTrackingState();
    loadRemoteConfig();
}

void DideDorRemoteConfig::onMainQueue(std::function<void(DideDorRemoteConfig&)> work) {
    // Queued work holds only a weak reference, so it does not prolong the component's life. If the
    // component is gone by then, the work is skipped; otherwise the locked pointer keeps it alive
    // while the work runs.
    std::weak_ptr<DideDorRemoteConfig> weakSelf = weak_from_this();
    auto run = [weakSelf, work = std::move(work)] {
        if (const auto self = weakSelf.lock()) {
            work(*self);
        }
    };
    if (mainQueue_.executor) {
        mainQueue_.executor(std::move(run));
    } else {
        dispatchQueue_.async(std::move(run));
    }
}

std::optional<nlohmann::json> DideDorRemoteConfig::remoteConfig() {
    std::lock_guard lock(remoteConfigLock_);
    return loadCached(remoteConfig_, StorageKey::remoteConfig);
}

void DideDorRemoteConfig::loadRemoteConfig() {
    // This takes and releases remoteConfigLock_ itself, so it must come before the lock below:
    // std::mutex is not recursive. It also brings the stored copy into memory when fetching is
    // disabled.
    std::optional<nlohmann::json> cached = remoteConfig();
    if (config_->disableRemoteConfigForTesting) {
        return;
    }
    {
        std::lock_guard lock(remoteConfigLock_);
        // A copy from storage alone does not stop the fetch; it must also have been answered in
        // this process.
        if (cached && remoteConfigDidFetch_) {
            return;
        }
    }
    std::weak_ptr<DideDorRemoteConfig> weakSelf = weak_from_this();
    dispatchQueue_.async([weakSelf] {
        const auto self = weakSelf.lock();
        if (!self) {
            return;
        }
        {
            std::lock_guard lock(self->loadingRemoteConfigLock_);
            self->loadingRemoteConfig_ = true;
        }
        self->api_->remoteConfig(
            [weakSelf](std::optional<nlohmann::json> response, std::optional<DideDorApiError>) {
                if (const auto self = weakSelf.lock()) {
                    // The answer may arrive on a thread of the API's choosing, so it is passed
                    // back to the serial queue, where it cannot overlap other work queued there.
                    self->dispatchQueue_.async([weakSelf, response = std::move(response)] {
                        if (const auto self = weakSelf.lock()) {
                            self->finishRemoteConfigLoad(response);
                        }
                    });
                }
            });
    });
}

void DideDorRemoteConfig::finishRemoteConfigLoad(std::optional<nlohmann::json> response) {
    if (response) {
        {
            // Memory and storage change under the same lock, so readers see no mix of old and new.
            // A missing response skips this and leaves the cached copy in use.
            std::lock_guard lock(remoteConfigLock_);
            remoteConfig_ = response;
            storage_->setJSON(StorageKey::remoteConfig, *response);
        }
        // Called outside the lock above, because it may call remoteConfig(), which takes the same
        // one.
        updateErrorTracking(response);
        onMainQueue([response](DideDorRemoteConfig& self) { self.onRemoteConfigLoaded.invoke(response); });
    }
    {
        std::lock_guard lock(remoteConfigLock_);
        remoteConfigDidFetch_ = true;
    }
    {
        std::lock_guard lock(loadingRemoteConfigLock_);
        loadingRemoteConfig_ = false;
    }
    afterRemoteConfigFetch(response);
}

void DideDorRemoteConfig::afterRemoteConfigFetch(const std::optional<nlohmann::json>& response) {
    if (!response) {
        debugLog("Remote config response is missing, skipping loading flags");
        // Listeners are told even though nothing was loaded, so those waiting for flags are not
        // left without a signal.
        notifyFeatureFlagsLoaded(std::nullopt);
        return;
    }
    // True only for an explicit false. An answer without the key, or with a value that is not a
    // boolean, goes on to preloading.
    if (booleanMember(*response, hasFeatureFlagsKey) == false) {
        debugLog("hasFeatureFlags is false, clearing flags and skipping loading flags");
        // Stored flags go first, then bootstrap values get their chance to stand in, and listeners
        // receive whatever the cache holds after both steps.
        clearFeatureFlags();
        applyBootstrapFlags();
        notifyFeatureFlagsLoaded(cachedFeatureFlags());
        return;
    }
    if (config_->preloadFeatureFlags) {
        preloadFeatureFlags();
    }
}

void DideDorRemoteConfig::preloadFeatureFlags() {
    // Brings the stored flags into memory even when preloading is switched off.
    cachedFeatureFlags();
    if (!config_->preloadFeatureFlags) {
        return;
    }
    std::weak_ptr<DideDorRemoteConfig> weakSelf = weak_from_this();
    dispatchQueue_.async([weakSelf] {
        if (const auto self = weakSelf.lock()) {
            self->reloadFeatureFlags();
        }
    });
}

void DideDorRemoteConfig::loadSessionRecordingState() {
    std::optional<nlohmann::json> sessionRecording;
    if (const auto cached = remoteConfig(); cached && cached->is_object()) {
        if (const auto member = cached->find("sessionRecording");
            member != cached->end() && member->is_object()) {
            sessionRecording = *member;
        }
    }
    // Without a "sessionRecording" object, for instance when it is false, the endpoint and the
    // recording state stay as they are.
    if (!sessionRecording) {
        return;
    }
    const nlohmann::json featureFlags = cachedFeatureFlags().value_or(nlohmann::json::object());
    if (const auto endpoint = sessionRecording->find("endpoint");
        endpoint != sessionRecording->end() && endpoint->is_string()) {
        config_->snapshotEndpoint = endpoint->get<std::string>();
    }
    // Worked out before the lock is taken, since it may run the flag-called callback, which could
    // ask this component for the recording state.
    const bool active = isRecordingActive(featureFlags, *sessionRecording);
    std::lock_guard lock(sessionReplayLock_);
    sessionReplayFlagActive_ = active;
}

// Decides from the linked flag. With "linkedFlag": "replay", a flag value of true or any string
// gives true, while false or a missing flag gives false. With {"flag": "replay", "variant":
// "test"}, only the string "test" gives true; "control" or a plain true does not.
bool DideDorRemoteConfig::isRecordingActive(const nlohmann::json& featureFlags,
                                            const nlohmann::json& sessionRecording) {
    const auto linkedFlag = sessionRecording.find("linkedFlag");
    if (linkedFlag == sessionRecording.end()) {
        return true;
    }
    std::string flagKey;
    std::optional<std::string> variant;
    if (linkedFlag->is_string()) {
        flagKey = linkedFlag->get<std::string>();
    } else if (linkedFlag->is_object()) {
        const auto flag = linkedFlag->find("flag");
        const auto wanted = linkedFlag->find("variant");
        // A linked object must name both the flag and the variant as strings; otherwise recording
        // stays off.
        if (flag == linkedFlag->end() || !flag->is_string() || wanted == linkedFlag->end() ||
            !wanted->is_string()) {
            return false;
        }
        flagKey = flag->get<std::string>();
        variant = wanted->get<std::string>();
    } else {
        // A link of another type, such as null or a number, counts as no link at all.
        return true;
    }
    const auto value = featureFlags.find(flagKey);
    if (value == featureFlags.end()) {
        return false;
    }
    // When a variant is wanted, a value that is not a string is not reported as a flag call.
    // Without a variant, any value found is.
    const bool reportable = variant ? value->is_string() : true;
    if (reportable && config_->sendFeatureFlagEvent && featureFlagCalledCallback_) {
        featureFlagCalledCallback_(flagKey, *value);
    }
    if (variant) {
        return value->is_string() && value->get<std::string>() == *variant;
    }
    return value->is_boolean() ? value->get<bool>() : value->is_string();
}

void DideDorRemoteConfig::updateErrorTracking(const std::optional<nlohmann::json>& newRemoteConfig) {
    std::optional<nlohmann::json> errorTracking;
    // The contains check is needed before the const operator[], which is undefined for a missing
    // key.
    if (newRemoteConfig && newRemoteConfig->is_object() && newRemoteConfig->contains("errorTracking")) {
        errorTracking = (*newRemoteConfig)["errorTracking"];
    } else if (const auto cached = remoteConfig();
               cached && cached->is_object() && cached->contains("errorTracking")) {
        errorTracking = (*cached)["errorTracking"];
    }
    // Stays empty when the setting is absent or of another type, and the current switch is then
    // kept. True gives on, {"autocaptureExceptions": true} gives on, an object without that
    // boolean gives off, and null changes nothing.
    std::optional<bool> enabled;
    if (errorTracking && errorTracking->is_boolean()) {
        enabled = errorTracking->get<bool>();
    } else if (errorTracking && errorTracking->is_object()) {
        enabled = booleanMember(*errorTracking, "autocaptureExceptions").value_or(false);
    }
    if (enabled) {
        std::lock_guard lock(errorTrackingLock_);
        autoCaptureExceptions_ = *enabled;
    }
}

// Gives the switch its value from the stored copy at set-up, before the fetch is answered.
void DideDorRemoteConfig::loadErrorTrackingState() {
    const auto cached = remoteConfig();
    if (!cached || !cached->is_object()) {
        return;
    }
    const auto errorTracking = cached->find("errorTracking");
    if (errorTracking == cached->end() || !errorTracking->is_object()) {
        return;
    }
    const bool enabled = booleanMember(*errorTracking, "autocaptureExceptions").value_or(false);
    std::lock_guard lock(errorTrackingLock_);
    autoCaptureExceptions_ = enabled;
}

bool DideDorRemoteConfig::autoCaptureExceptions() {
    std::lock_guard lock(errorTrackingLock_);
    return autoCaptureExceptions_;
}

bool DideDorRemoteConfig::sessionReplayFlagActive() {
    std::lock_guard lock(sessionReplayLock_);
    return sessionReplayFlagActive_;
}

// Each group of fields is cleared under its own lock, released before the next is taken, so no two
// are held together here. A reader on another thread can therefore see some groups cleared and
// others not yet.
void DideDorRemoteConfig::reset() {
    {
        std::lock_guard lock(featureFlagsLock_);
        clearFeatureFlagsLocked();
        bootstrappedFlags_ = nlohmann::json::object();
        bootstrappedPayloads_ = nlohmann::json::object();
        flagsLoadedFromRemote_ = false;
        // Raised under the same lock as the clearing, so the count and the emptied flags change
        // together. A request that noted 0 resets finds 1 when its answer comes and can tell that
        // it belongs to the time before.
        ++resets_;
    }
    {
        std::lock_guard lock(sessionReplayLock_);
        sessionReplayFlagActive_ = false;
        recordingSampleRate_.reset();
    }
    {
        std::lock_guard lock(errorTrackingLock_);
        autoCaptureExceptions_ = false;
    }
    resetPersonPropertiesForFlags();
    resetGroupPropertiesForFlags();
}

}  // namespace didedor
