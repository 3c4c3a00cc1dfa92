#include "DideDor/core/storage_manager.h"

#include "DideDor/core/event_property_source_changes.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"

namespace didedor {

DideDorStorageManager::DideDorStorageManager(std::shared_ptr<DideDorStorage> storage,
                                             const DideDorConfig& config)
    : storage_(std::move(storage)), idGen_(config.getAnonymousId) {
    applyBootstrap(config.bootstrap);
}

void DideDorStorageManager::applyBootstrap(const std::optional<DideDorBootstrapConfig>& bootstrap) {
    if (!bootstrap) {
        return;
    }
    if (!bootstrap->distinctId || isBlank(*bootstrap->distinctId)) {
        if (bootstrap->isIdentifiedId) {
            debugLog(
                "DideDorConfig.bootstrap.isIdentifiedId is true but distinctId is nil or blank; the "
                "identified "
                "bootstrap is ignored.");
        }
        return;
    }
    // An identity that is not stored is lost at the next launch. The key decides the file's size,
    // so the id is measured as the key it is stored under.
    const StorageKey storedAs = bootstrap->isIdentifiedId ? StorageKey::distinctId : StorageKey::anonymousId;
    if (!storage_->canStore(storedAs, *bootstrap->distinctId)) {
        debugLog(
            "DideDorConfig.bootstrap.distinctId cannot be stored (not valid UTF-8, or too long); "
            "the bootstrap identity is ignored.");
        return;
    }
    // A bootstrap only applies to a first launch, and a launch whose identity cannot be read may
    // not be the first: applying it then would overwrite the real identity.
    const auto storedAnonymousId = storage_->readString(StorageKey::anonymousId);
    const auto storedIdentified = storage_->readBool(StorageKey::isIdentified);
    if (storedAnonymousId.unreadable || storedIdentified.unreadable) {
        debugLog("The stored identity cannot be read; the bootstrap identity is not applied.");
        return;
    }
    if (storedAnonymousId.value || storedIdentified.value == true) {
        return;
    }
    if (!bootstrap->isIdentifiedId) {
        setAnonymousId(*bootstrap->distinctId);
        return;
    }
    setIdentifiedUser(*bootstrap->distinctId, std::nullopt);
}

StoredValue<std::string> DideDorStorageManager::loadAnonymousId() {
    if (anonymousId_) {
        return {anonymousId_};
    }
    auto stored = storage_->readString(StorageKey::anonymousId);
    anonymousId_ = stored.value;
    return stored;
}

std::optional<DideDorStorageManager::AnonymousId> DideDorStorageManager::knownAnonymousId() {
    const auto known = loadAnonymousId();
    if (known.value) {
        return AnonymousId{*known.value, false};
    }
    if (known.unreadable && provisionalAnonymousId_) {
        return AnonymousId{*provisionalAnonymousId_, true};
    }
    return std::nullopt;
}

DideDorStorageManager::AnonymousId DideDorStorageManager::anonymousIdOrMake() {
    {
        std::lock_guard lock(identityLock_);
        if (std::optional<AnonymousId> known = knownAnonymousId()) {
            return std::move(*known);
        }
    }
    // The host's mapping runs without the lock, so it may wait on a thread that uses this
    // manager. A concurrent caller may make an id too, in this process or another one starting
    // at the same moment; the first one stored wins.
    const std::string made = makeAnonymousId();
    std::lock_guard write(writeLock_);
    std::string anonymousId;
    {
        std::lock_guard lock(identityLock_);
        const auto known = loadAnonymousId();
        if (known.value) {
            return {*known.value, false};
        }
        if (known.unreadable) {
            // The stored id may still be there. This process uses a provisional id, writes nothing
            // and reads the file again next time, so the real id is never replaced.
            if (!provisionalAnonymousId_) {
                provisionalAnonymousId_ = made;
            }
            return {*provisionalAnonymousId_, true};
        }
        anonymousId = provisionalAnonymousId_.value_or(made);
    }
    anonymousId = storeFirstAnonymousId(std::move(anonymousId));
    std::lock_guard lock(identityLock_);
    anonymousId_ = anonymousId;
    provisionalAnonymousId_.reset();
    return {anonymousId, false};
}

std::string DideDorStorageManager::storeFirstAnonymousId(std::string made) {
    if (storage_->setJSON(StorageKey::anonymousId, made, WriteMode::keepExisting)) {
        return made;
    }
    // Another process stored its id since this one looked, or the file cannot be written now.
    auto stored = storage_->readString(StorageKey::anonymousId);
    if (stored.value) {
        return std::move(*stored.value);
    }
    if (!stored.unreadable) {
        // A file that holds no id is replaced.
        storage_->setJSON(StorageKey::anonymousId, made);
    }
    return made;
}

std::string DideDorStorageManager::makeAnonymousId() const {
    return idGen_(TimeBasedEpochGenerator::shared().v7()).toString();
}

std::string DideDorStorageManager::getAnonymousId() {
    return anonymousIdOrMake().id;
}

void DideDorStorageManager::setAnonymousId(const std::string& anonymousId) {
    std::lock_guard write(writeLock_);
    {
        std::lock_guard lock(identityLock_);
        anonymousId_ = anonymousId;
        provisionalAnonymousId_.reset();
    }
    storage_->setJSON(StorageKey::anonymousId, anonymousId);
    noteEventPropertySourceChange();
}

std::string DideDorStorageManager::getDeviceId() {
    bool unreadable = false;
    {
        std::lock_guard lock(deviceIdLock_);
        if (!deviceId_) {
            const auto stored = storage_->readString(StorageKey::deviceId);
            deviceId_ = stored.value;
            unreadable = stored.unreadable;
        }
        if (deviceId_) {
            return *deviceId_;
        }
    }
    // The device id is the installation's first anonymous id: only a stored one may become it.
    const AnonymousId anonymousId = anonymousIdOrMake();
    if (unreadable || anonymousId.provisional) {
        return anonymousId.id;
    }
    std::lock_guard write(writeLock_);
    {
        std::lock_guard lock(deviceIdLock_);
        if (deviceId_) {
            return *deviceId_;
        }
        deviceId_ = anonymousId.id;
    }
    storage_->setJSON(StorageKey::deviceId, anonymousId.id);
    return anonymousId.id;
}

StoredValue<std::string> DideDorStorageManager::loadDistinctId() {
    if (distinctId_ || cachedDistinctId_) {
        return {distinctId_};
    }
    auto stored = storage_->readString(StorageKey::distinctId);
    cachedDistinctId_ = !stored.unreadable;
    distinctId_ = stored.value;
    return stored;
}

std::string DideDorStorageManager::getDistinctId() {
    {
        std::lock_guard lock(identityLock_);
        if (std::optional<std::string> stored = loadDistinctId().value) {
            return std::move(*stored);
        }
    }
    return anonymousIdOrMake().id;
}

void DideDorStorageManager::setDistinctId(const std::string& distinctId) {
    std::lock_guard write(writeLock_);
    {
        std::lock_guard lock(identityLock_);
        distinctId_ = distinctId;
    }
    storage_->setJSON(StorageKey::distinctId, distinctId);
    noteEventPropertySourceChange();
}

StoredValue<bool> DideDorStorageManager::loadIdentified() {
    if (isIdentifiedValue_) {
        return {isIdentifiedValue_};
    }
    auto stored = storage_->readBool(StorageKey::isIdentified);
    isIdentifiedValue_ = stored.value;
    return stored;
}

std::optional<DideDorIdentity> DideDorStorageManager::knownIdentity() {
    std::optional<std::string> distinctId = loadDistinctId().value;
    const StoredValue<bool> identified = loadIdentified();
    if (distinctId && identified.value) {
        return DideDorIdentity{std::move(*distinctId), *identified.value};
    }
    const std::optional<AnonymousId> anonymousId = knownAnonymousId();
    if (!anonymousId) {
        return std::nullopt;
    }
    DideDorIdentity identity{distinctId.value_or(anonymousId->id), false};
    if (identified.value) {
        identity.isIdentified = *identified.value;
        return identity;
    }
    identity.isIdentified = identity.distinctId != anonymousId->id;
    if (identified.unreadable) {
        // A guess for now: the next event asks again.
        noteEventPropertySourceChange();
    } else {
        isIdentifiedValue_ = identity.isIdentified;
    }
    return identity;
}

DideDorIdentity DideDorStorageManager::identity() {
    while (true) {
        {
            std::lock_guard lock(identityLock_);
            if (std::optional<DideDorIdentity> known = knownIdentity()) {
                return std::move(*known);
            }
        }
        // The host's mapping runs without the lock; the identity is read again with the id made.
        anonymousIdOrMake();
    }
}

bool DideDorStorageManager::isIdentified() {
    return identity().isIdentified;
}

bool DideDorStorageManager::storedIdentityReadable() {
    std::lock_guard lock(identityLock_);
    return !loadAnonymousId().unreadable && !loadDistinctId().unreadable && !loadIdentified().unreadable;
}

void DideDorStorageManager::setIdentified(bool identified) {
    std::lock_guard write(writeLock_);
    {
        std::lock_guard lock(identityLock_);
        isIdentifiedValue_ = identified;
    }
    storage_->setJSON(StorageKey::isIdentified, identified);
    noteEventPropertySourceChange();
}

void DideDorStorageManager::setIdentifiedUser(const std::string& distinctId,
                                              const std::optional<std::string>& anonymousId) {
    std::lock_guard write(writeLock_);
    {
        std::lock_guard lock(identityLock_);
        if (anonymousId) {
            anonymousId_ = anonymousId;
            provisionalAnonymousId_.reset();
        }
        distinctId_ = distinctId;
        isIdentifiedValue_ = true;
    }
    if (anonymousId) {
        storage_->setJSON(StorageKey::anonymousId, *anonymousId);
    }
    storage_->setJSON(StorageKey::distinctId, distinctId);
    storage_->setJSON(StorageKey::isIdentified, true);
    noteEventPropertySourceChange();
}

bool DideDorStorageManager::isPersonProcessing() {
    std::lock_guard lock(personProcessingLock_);
    if (!personProcessingEnabled_) {
        const auto stored = storage_->readBool(StorageKey::personProcessingEnabled);
        if (stored.unreadable) {
            noteEventPropertySourceChange();
            return false;
        }
        personProcessingEnabled_ = stored.value.value_or(false);
    }
    return *personProcessingEnabled_;
}

void DideDorStorageManager::setPersonProcessing(bool enabled) {
    {
        // Every event with person properties asks; only the first has anything to write.
        std::lock_guard lock(personProcessingLock_);
        if (personProcessingEnabled_ == enabled) {
            return;
        }
    }
    std::lock_guard write(writeLock_);
    {
        std::lock_guard lock(personProcessingLock_);
        if (personProcessingEnabled_ == enabled) {
            return;
        }
        personProcessingEnabled_ = enabled;
    }
    storage_->setJSON(StorageKey::personProcessingEnabled, enabled);
    noteEventPropertySourceChange();
}

void DideDorStorageManager::reset(bool keepAnonymousId, bool removeFiles) {
    // Person processing first, as in startOver().
    {
        std::lock_guard lock(personProcessingLock_);
        personProcessingEnabled_.reset();
        if (removeFiles) {
            deleteSafely(storage_->url(StorageKey::personProcessingEnabled));
        }
    }
    {
        std::lock_guard lock(identityLock_);
        distinctId_.reset();
        cachedDistinctId_ = false;
        if (removeFiles) {
            deleteSafely(storage_->url(StorageKey::distinctId));
        }
        if (!keepAnonymousId) {
            anonymousId_.reset();
            provisionalAnonymousId_.reset();
            if (removeFiles) {
                deleteSafely(storage_->url(StorageKey::anonymousId));
            }
        }
        isIdentifiedValue_.reset();
        if (removeFiles) {
            deleteSafely(storage_->url(StorageKey::isIdentified));
        }
    }
    noteEventPropertySourceChange();
}

void DideDorStorageManager::startOver(bool keepAnonymousId) {
    const std::optional<std::string> made = keepAnonymousId ? std::nullopt : std::optional(makeAnonymousId());
    std::lock_guard write(writeLock_);
    {
        // Before the identity: a reader in between finds the user still identified, whom person
        // processing follows anyway.
        std::lock_guard lock(personProcessingLock_);
        personProcessingEnabled_ = false;
    }
    {
        std::lock_guard lock(identityLock_);
        distinctId_.reset();
        cachedDistinctId_ = true;
        if (made) {
            anonymousId_ = made;
            provisionalAnonymousId_.reset();
        }
        isIdentifiedValue_ = false;
    }
    if (made) {
        storage_->setJSON(StorageKey::anonymousId, *made);
    }
    noteEventPropertySourceChange();
}

}  // namespace didedor
