// Loading feature flags: one request in flight, at most one waiting, and the listeners told after
// each load.
#include "DideDor/core/event_property_source_changes.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/remote_config.h"

namespace didedor {

namespace {

// Checks the stored shape of group properties, one object for each group type: {"company":
// {"plan": "pro"}} passes, as does {}, while {"company": 5} fails.
bool isObjectOfObjects(const nlohmann::json& value) {
    if (!value.is_object()) {
        return false;
    }
    for (const auto& member : value) {
        if (!member.is_object()) {
            return false;
        }
    }
    return true;
}

// A free function, because the readers below take the check as a plain function pointer.
bool isObject(const nlohmann::json& value) {
    return value.is_object();
}

// Reads the key's stored properties for flags into `properties` (none when the file is absent or
// malformed); false, leaving them as they are, when the file cannot be read now.
bool readPropertiesForFlags(DideDorStorage& storage, StorageKey key, bool (*isValid)(const nlohmann::json&),
                            nlohmann::json& properties) {
    StoredValue<nlohmann::json> stored = storage.readObjectToChange(key, isValid);
    if (stored.unreadable) {
        return false;
    }
    // This dereference counts on readObjectToChange giving a value whenever unreadable is false.
    properties = std::move(*stored.value);
    return true;
}

// Properties whose file could not be read at set-up are read now, when it can be.
void readIfUnread(DideDorStorage& storage, StorageKey key, bool (*isValid)(const nlohmann::json&),
                  nlohmann::json& properties, bool& unread) {
    // Once a read has succeeded the flag is false and the file is not read again, so changes made
    // in memory since then are not overwritten by it.
    if (unread && readPropertiesForFlags(storage, key, isValid, properties)) {
        unread = false;
    }
}

// Before a change: the same, and false, with a line, while the file still cannot be read.
bool catchUpWithStoredPropertiesForFlags(DideDorStorage& storage, StorageKey key,
                                         bool (*isValid)(const nlohmann::json&), nlohmann::json& properties,
                                         bool& unread) {
    readIfUnread(storage, key, isValid, properties, unread);
    if (unread) {
        debugLog(
            "The stored properties for flags cannot be read now; they are not changed, as writing "
            "them would lose the stored ones.");
    }
    return !unread;
}

// Stores the changed properties; when the storage refuses them, the ones before the change come
// back, so memory and file tell the same.
bool storePropertiesForFlags(DideDorStorage& storage, StorageKey key, nlohmann::json& properties,
                             nlohmann::json before) {
    if (storage.setJSON(key, properties)) {
        return true;
    }
    // The caller still holds the lock of these properties, so no other thread sees the refused
    // change between the update and this restore.
    properties = std::move(before);
    debugLog("The properties for flags could not be stored with this change; the stored ones stay.");
    return false;
}

}  // namespace

// Fills flags_ from storage on the first call that finds them, and returns a copy that stays valid
// after the lock is released.
std::optional<nlohmann::json> DideDorRemoteConfig::flags() {
    std::lock_guard lock(featureFlagsLock_);
    return loadCached(flags_, StorageKey::flags);
}

std::optional<nlohmann::json> DideDorRemoteConfig::featureFlags() {
    return cachedFeatureFlags();
}

// For callers that do not hold featureFlagsLock_; code that holds it calls cachedFlagValuesLocked
// instead.
std::optional<nlohmann::json> DideDorRemoteConfig::cachedFeatureFlags() {
    std::lock_guard lock(featureFlagsLock_);
    return cachedFlagValuesLocked();
}

// Needs featureFlagsLock_ held, also for as long as the returned reference is used, since it names
// the member itself. The early return keeps the bounding and publishing below to the one time the
// values come from storage.
std::optional<nlohmann::json>& DideDorRemoteConfig::cachedFlagValuesLocked() {
    if (featureFlags_) {
        return featureFlags_;
    }
    // `loaded` is a reference to featureFlags_, so assigning to it replaces the cached values.
    // When sendableFlagValues gives nothing, an empty object is cached, and the next call returns
    // early.
    if (std::optional<nlohmann::json>& loaded = loadCached(featureFlags_, StorageKey::enabledFeatureFlags)) {
        // A file an earlier version wrote from an answer it did not bound.
        loaded = sendableFlagValues(*loaded).value_or(nlohmann::json::object());
        publishFlagPropertiesLocked();
    }
    return featureFlags_;
}

// Replaces the values and publishes the properties made from them in one step, so the two do not
// drift apart. Needs featureFlagsLock_ held; writing the values to storage is left to the caller.
void DideDorRemoteConfig::setFeatureFlagsLocked(nlohmann::json values) {
    featureFlags_ = std::move(values);
    publishFlagPropertiesLocked();
}

void DideDorRemoteConfig::publishFlagPropertiesLocked() {
    // Built before flagPropertiesLock_ is taken, so a reader waits for no more than a pointer
    // swap.
    std::shared_ptr<const nlohmann::json> made = makeFeatureFlagProperties(featureFlags_);
    {
        std::lock_guard lock(flagPropertiesLock_);
        // After the swap `made` holds the old properties, which are let go at the end of the
        // function, when this lock is already released.
        flagProperties_.swap(made);
    }
    // Comes after the swap; sent earlier, it could lead a reader to fetch the old properties
    // again.
    noteEventPropertySourceChange();
}

// Takes flagPropertiesLock_ alone, so it does not wait for the storage reads and writes done under
// featureFlagsLock_. It gives what was last published and loads nothing itself; the snapshot a
// caller holds is untouched by later swaps.
std::shared_ptr<const nlohmann::json> DideDorRemoteConfig::featureFlagProperties() {
    std::lock_guard lock(flagPropertiesLock_);
    return flagProperties_;
}

std::optional<nlohmann::json> DideDorRemoteConfig::featureFlagPayloads() {
    std::lock_guard lock(featureFlagsLock_);
    return loadCached(featureFlagPayloads_, StorageKey::enabledFeatureFlagPayloads);
}

// Needs featureFlagsLock_ held. A missing id is not remembered as missing, so storage is asked
// again on the next call.
std::optional<std::string> DideDorRemoteConfig::requestIdLocked() {
    if (!requestId_) {
        requestId_ = storage_->getString(StorageKey::requestId);
    }
    return requestId_;
}

std::optional<int64_t> DideDorRemoteConfig::evaluatedAtLocked() {
    if (!evaluatedAt_) {
        evaluatedAt_ = storage_->getNumber(StorageKey::evaluatedAt);
    }
    return evaluatedAt_;
}

std::optional<nlohmann::json> DideDorRemoteConfig::flagDetailsLocked() {
    return loadCached(flags_, StorageKey::flags);
}

void DideDorRemoteConfig::setCanReloadFlagsForTesting(bool canReload) {
    canReloadFlagsForTesting_ = canReload;
}

// Gathers the ids, then either takes the loading slot and sends, or leaves the request in the
// single waiting place, from which finishFeatureFlagsLoad sends it. With reloads A, B and C in
// quick succession, A is sent, B waits, C replaces B, B's callback gets the cached flags, and C
// goes out when A is finished.
void DideDorRemoteConfig::reloadFeatureFlags(FlagsCallback callback) {
    if (!canReloadFlagsForTesting_) {
        return;
    }
    const std::shared_ptr<DideDorStorageManager> storageManager = config_->storageManager;
    if (!storageManager) {
        debugLog("No DideDorStorageManager found in config, skipping loading feature flags");
        if (callback) {
            callback(std::nullopt);
        }
        return;
    }
    PendingFeatureFlagsRequest request;
    {
        std::lock_guard lock(featureFlagsLock_);
        // Counted before the ids are read, so an answer for ids from before a reset is never
        // taken for the user after it.
        request.resetsBefore = resets_;
        const auto groups = storage_->getJSON(StorageKey::groups);
        // One value that is not a string leaves out all the groups, since the conversion to a map
        // of strings would throw on it.
        if (groups && groups->is_object() &&
            std::all_of(groups->begin(), groups->end(),
                        [](const nlohmann::json& value) { return value.is_string(); })) {
            request.groups = groups->get<std::map<std::string, std::string>>();
        }
    }
    request.distinctId = storageManager->getDistinctId();
    if (!config_->reuseAnonymousId) {
        request.anonymousId = storageManager->getAnonymousId();
    }
    if (std::string deviceId = storageManager->getDeviceId(); !deviceId.empty()) {
        request.deviceId = std::move(deviceId);
    }
    request.callback = std::move(callback);

    bool queued = false;
    std::optional<PendingFeatureFlagsRequest> superseded;
    {
        std::lock_guard lock(loadingFeatureFlagsLock_);
        // Testing and taking the slot happen under one lock, so two threads cannot both find it
        // free.
        if (loadingFeatureFlags_) {
            // Puts the new request in the waiting place and hands back the one that was there, if
            // any. Its callback runs only after the lock is released, because it may itself call
            // reloadFeatureFlags, which takes this lock.
            superseded = std::exchange(pendingFeatureFlagsRequest_, std::move(request));
            queued = true;
        } else {
            loadingFeatureFlags_ = true;
        }
    }
    if (queued) {
        // A waiting reload that a newer one replaced is never sent; its caller gets the cache.
        if (superseded && superseded->callback) {
            superseded->callback(cachedFeatureFlags());
        }
        return;
    }
    sendFeatureFlagsRequest(std::move(request));
}

nlohmann::json DideDorRemoteConfig::personPropertiesForRequest() {
    nlohmann::json stored;
    {
        std::lock_guard lock(personPropertiesForFlagsLock_);
        readIfUnread(*storage_, StorageKey::personPropertiesForFlags, isObject, personPropertiesForFlags_,
                     personPropertiesForFlagsUnread_);
        stored = personPropertiesForFlags_;
    }
    if (!config_->setDefaultPersonProperties || !getDefaultPersonProperties_) {
        return stored;
    }
    // Called with no lock held: the facade's closure takes the facade's lock, and the facade's
    // reset holds that lock while it calls in here.
    nlohmann::json merged = getDefaultPersonProperties_();
    // A default that is not an object, such as null, would make the update below throw.
    if (!merged.is_object()) {
        merged = nlohmann::json::object();
    }
    // Stored properties win over defaults: {"os": "x", "app": "1"} updated with {"app": "2"} gives
    // {"os": "x", "app": "2"}.
    merged.update(stored);
    return merged;
}

// Properties are read here, at sending, so a request that waited carries the ones set in the
// meantime, while its ids are still those of the reloadFeatureFlags call.
void DideDorRemoteConfig::sendFeatureFlagsRequest(PendingFeatureFlagsRequest request) {
    const nlohmann::json personProperties = personPropertiesForRequest();
    std::optional<nlohmann::json> groupProperties;
    {
        std::lock_guard lock(groupPropertiesForFlagsLock_);
        readIfUnread(*storage_, StorageKey::groupPropertiesForFlags, isObjectOfObjects,
                     groupPropertiesForFlags_, groupPropertiesForFlagsUnread_);
        // With no group properties the argument stays nullopt instead of becoming an empty object.
        if (!groupPropertiesForFlags_.empty()) {
            groupProperties = groupPropertiesForFlags_;
        }
    }
    // The request does not keep this object alive: if it is gone when the answer comes, the answer
    // is dropped and the callback is not called. This needs the object to be owned by a
    // shared_ptr, or the weak pointer is empty from the start.
    std::weak_ptr<DideDorRemoteConfig> weakSelf = weak_from_this();
    api_->flags(
        request.distinctId, request.anonymousId, request.deviceId, request.groups, personProperties,
        groupProperties,
        [weakSelf, callback = std::move(request.callback), resetsBefore = request.resetsBefore](
            std::optional<nlohmann::json> response, std::optional<DideDorApiError>) {
            const auto self = weakSelf.lock();
            if (!self) {
                return;
            }
            // Captures the weak pointer again, since the object may also go away while the answer
            // waits in the queue.
            self->dispatchQueue_.async([weakSelf, callback, resetsBefore, response = std::move(response)] {
                if (const auto self = weakSelf.lock()) {
                    self->processFeatureFlagsResponse(response, callback, resetsBefore);
                }
            });
        });
}

// Listeners get nullopt when the load gave no flags to report, and the notification is posted
// after they have run.
void DideDorRemoteConfig::notifyFeatureFlagsLoaded(std::optional<nlohmann::json> flags) {
    onMainQueue([flags = std::move(flags)](DideDorRemoteConfig& self) {
        self.onFeatureFlagsLoaded.invoke(flags);
        if (self.mainQueue_.postNotification) {
            self.mainQueue_.postNotification(kDidReceiveFeatureFlagsNotification);
        }
    });
}

// Has to run once for each request sent, failed ones included; otherwise loadingFeatureFlags_
// stays true and later reloads only wait.
void DideDorRemoteConfig::finishFeatureFlagsLoad(const std::optional<nlohmann::json>& flags) {
    notifyFeatureFlagsLoaded(flags);
    std::optional<PendingFeatureFlagsRequest> pending;
    {
        std::lock_guard lock(loadingFeatureFlagsLock_);
        pending = std::exchange(pendingFeatureFlagsRequest_, std::nullopt);
        // The slot stays taken when a waiting request follows, so a reload arriving before it is
        // sent waits instead of going out beside it.
        loadingFeatureFlags_ = pending.has_value();
    }
    if (pending) {
        sendFeatureFlagsRequest(std::move(*pending));
    }
}

// Returns false and changes nothing when filterBootstrap kept no flags. Otherwise the bootstrap
// values replace the cached ones in memory and in storage; they are copied, so they remain for
// later calls.
bool DideDorRemoteConfig::applyBootstrapFlags() {
    std::lock_guard lock(featureFlagsLock_);
    if (bootstrappedFlags_.empty()) {
        return false;
    }
    setFeatureFlagsLocked(bootstrappedFlags_);
    storage_->setJSON(StorageKey::enabledFeatureFlags, bootstrappedFlags_);
    featureFlagPayloads_ = bootstrappedPayloads_;
    storage_->setJSON(StorageKey::enabledFeatureFlagPayloads, bootstrappedPayloads_);
    return true;
}

void DideDorRemoteConfig::clearFeatureFlags() {
    std::lock_guard lock(featureFlagsLock_);
    clearFeatureFlagsLocked();
}

// Needs featureFlagsLock_ held. The fields become empty objects, not nullopt, because loadCached
// would answer nullopt by reading storage again.
void DideDorRemoteConfig::clearFeatureFlagsLocked() {
    const nlohmann::json empty = nlohmann::json::object();
    flags_ = empty;
    setFeatureFlagsLocked(empty);
    featureFlagPayloads_ = empty;
    storage_->setJSON(StorageKey::flags, empty);
    storage_->setJSON(StorageKey::enabledFeatureFlags, empty);
    storage_->setJSON(StorageKey::enabledFeatureFlagPayloads, empty);
    requestId_.reset();
    evaluatedAt_.reset();
    // The id and the time were reset to nullopt, which makes their getters ask storage, so their
    // files have to go as well.
    deleteSafely(storage_->url(StorageKey::requestId));
    deleteSafely(storage_->url(StorageKey::evaluatedAt));
}

// Merges by top-level key: {"a": 1, "b": 2} with {"b": 3} becomes {"a": 1, "b": 3}. Anything but
// an object is ignored, as the update would throw on it.
void DideDorRemoteConfig::setPersonPropertiesForFlags(const nlohmann::json& properties) {
    if (!properties.is_object()) {
        return;
    }
    constexpr StorageKey key = StorageKey::personPropertiesForFlags;
    std::lock_guard lock(personPropertiesForFlagsLock_);
    if (!catchUpWithStoredPropertiesForFlags(*storage_, key, isObject, personPropertiesForFlags_,
                                             personPropertiesForFlagsUnread_)) {
        return;
    }
    nlohmann::json before = personPropertiesForFlags_;
    personPropertiesForFlags_.update(properties);
    storePropertiesForFlags(*storage_, key, personPropertiesForFlags_, std::move(before));
}

// Needs no catching up with the file, since nothing of it is kept. Clearing the unread flag
// matters: left true, it would let a later read bring the old properties back.
void DideDorRemoteConfig::resetPersonPropertiesForFlags() {
    std::lock_guard lock(personPropertiesForFlagsLock_);
    personPropertiesForFlags_ = nlohmann::json::object();
    personPropertiesForFlagsUnread_ = false;
    storage_->setJSON(StorageKey::personPropertiesForFlags, personPropertiesForFlags_);
}

void DideDorRemoteConfig::resetGroupPropertiesForFlags() {
    std::lock_guard lock(groupPropertiesForFlagsLock_);
    groupPropertiesForFlags_ = nlohmann::json::object();
    groupPropertiesForFlagsUnread_ = false;
    storage_->setJSON(StorageKey::groupPropertiesForFlags, groupPropertiesForFlags_);
}

// Drops one group type and keeps the others, which is why the stored ones must have been read
// first. A type that is not there changes nothing.
void DideDorRemoteConfig::resetGroupPropertiesForFlags(const std::string& groupType) {
    constexpr StorageKey key = StorageKey::groupPropertiesForFlags;
    std::lock_guard lock(groupPropertiesForFlagsLock_);
    if (!catchUpWithStoredPropertiesForFlags(*storage_, key, isObjectOfObjects, groupPropertiesForFlags_,
                                             groupPropertiesForFlagsUnread_)) {
        return;
    }
    nlohmann::json before = groupPropertiesForFlags_;
    groupPropertiesForFlags_.erase(groupType);
    storePropertiesForFlags(*storage_, key, groupPropertiesForFlags_, std::move(before));
}

// Needs groupPropertiesForFlagsLock_ held by the caller. False means that the file could not be
// read or the change not stored, and the properties are then as before it.
bool DideDorRemoteConfig::setGroupPropertiesForFlagsLocked(const std::string& groupType,
                                                           const nlohmann::json& properties) {
    constexpr StorageKey key = StorageKey::groupPropertiesForFlags;
    if (!catchUpWithStoredPropertiesForFlags(*storage_, key, isObjectOfObjects, groupPropertiesForFlags_,
                                             groupPropertiesForFlagsUnread_)) {
        return false;
    }
    nlohmann::json before = groupPropertiesForFlags_;
    // Indexing creates a null entry for a new group type, which the check below turns into an
    // object so that it can be updated. Properties that are not an object still leave the type
    // listed.
    nlohmann::json& group = groupPropertiesForFlags_[groupType];
    if (!group.is_object()) {
        group = nlohmann::json::object();
    }
    if (properties.is_object()) {
        group.update(properties);
    }
    return storePropertiesForFlags(*storage_, key, groupPropertiesForFlags_, std::move(before));
}

// Sets the two unread flags on which the later catching up depends. The locks are taken one after
// the other, never together.
void DideDorRemoteConfig::loadPropertiesForFlags() {
    {
        std::lock_guard lock(personPropertiesForFlagsLock_);
        personPropertiesForFlagsUnread_ = !readPropertiesForFlags(
            *storage_, StorageKey::personPropertiesForFlags, isObject, personPropertiesForFlags_);
    }
    std::lock_guard lock(groupPropertiesForFlagsLock_);
    groupPropertiesForFlagsUnread_ = !readPropertiesForFlags(*storage_, StorageKey::groupPropertiesForFlags,
                                                             isObjectOfObjects, groupPropertiesForFlags_);
}

}  // namespace didedor
