#include "DideDor/core/storage_manager.h"

#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/core/utilities.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"

namespace didedor {

namespace {

bool isBlank(const std::string& text) {
    return text.find_first_not_of(" \t\n\r\v\f") == std::string::npos;
}

}  // namespace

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
    // A bootstrap only applies to a first launch.
    if (storage_->getString(StorageKey::anonymousId) || storage_->getBool(StorageKey::isIdentified) == true) {
        return;
    }
    if (!bootstrap->isIdentifiedId) {
        setAnonymousId(*bootstrap->distinctId);
        return;
    }
    setDistinctId(*bootstrap->distinctId);
    std::lock_guard lock(identifiedLock_);
    isIdentifiedValue_ = true;
    storage_->setJSON(StorageKey::isIdentified, true);
}

std::string DideDorStorageManager::anonymousIdOrMake() {
    {
        std::lock_guard lock(anonLock_);
        if (!anonymousId_) {
            anonymousId_ = storage_->getString(StorageKey::anonymousId);
        }
        if (anonymousId_) {
            return *anonymousId_;
        }
    }
    // The host's mapping runs without the lock, so it may wait on a thread that uses this
    // manager. A concurrent caller may make an id too; the first one stored wins.
    const std::string made = idGen_(TimeBasedEpochGenerator::shared().v7()).toString();
    std::lock_guard lock(anonLock_);
    if (!anonymousId_) {
        anonymousId_ = made;
        storage_->setJSON(StorageKey::anonymousId, made);
    }
    return *anonymousId_;
}

std::string DideDorStorageManager::getAnonymousId() {
    return anonymousIdOrMake();
}

void DideDorStorageManager::setAnonymousId(const std::string& anonymousId) {
    std::lock_guard lock(anonLock_);
    anonymousId_ = anonymousId;
    storage_->setJSON(StorageKey::anonymousId, anonymousId);
}

std::string DideDorStorageManager::getDeviceId() {
    {
        std::lock_guard lock(deviceIdLock_);
        if (!deviceId_) {
            deviceId_ = storage_->getString(StorageKey::deviceId);
        }
        if (deviceId_) {
            return *deviceId_;
        }
    }
    const std::string anonymousId = anonymousIdOrMake();
    std::lock_guard lock(deviceIdLock_);
    if (!deviceId_) {
        deviceId_ = anonymousId;
        storage_->setJSON(StorageKey::deviceId, anonymousId);
    }
    return *deviceId_;
}

std::string DideDorStorageManager::getDistinctId() {
    {
        std::lock_guard lock(distinctLock_);
        if (!distinctId_ && !cachedDistinctId_) {
            cachedDistinctId_ = true;
            distinctId_ = storage_->getString(StorageKey::distinctId);
        }
        if (distinctId_) {
            return *distinctId_;
        }
    }
    return anonymousIdOrMake();
}

void DideDorStorageManager::setDistinctId(const std::string& distinctId) {
    std::lock_guard lock(distinctLock_);
    distinctId_ = distinctId;
    storage_->setJSON(StorageKey::distinctId, distinctId);
}

bool DideDorStorageManager::isIdentified() {
    {
        std::lock_guard lock(identifiedLock_);
        if (!isIdentifiedValue_) {
            isIdentifiedValue_ = storage_->getBool(StorageKey::isIdentified);
        }
        if (isIdentifiedValue_) {
            return *isIdentifiedValue_;
        }
    }
    const std::string distinctId = getDistinctId();
    const bool differ = distinctId != anonymousIdOrMake();
    std::lock_guard lock(identifiedLock_);
    if (!isIdentifiedValue_) {
        isIdentifiedValue_ = differ;
    }
    return *isIdentifiedValue_;
}

void DideDorStorageManager::setIdentified(bool identified) {
    std::lock_guard lock(identifiedLock_);
    isIdentifiedValue_ = identified;
    storage_->setJSON(StorageKey::isIdentified, identified);
}

bool DideDorStorageManager::isPersonProcessing() {
    std::lock_guard lock(personProcessingLock_);
    if (!personProcessingEnabled_) {
        personProcessingEnabled_ = storage_->getBool(StorageKey::personProcessingEnabled).value_or(false);
    }
    return *personProcessingEnabled_;
}

void DideDorStorageManager::setPersonProcessing(bool enabled) {
    std::lock_guard lock(personProcessingLock_);
    if (personProcessingEnabled_ == enabled) {
        return;
    }
    personProcessingEnabled_ = enabled;
    storage_->setJSON(StorageKey::personProcessingEnabled, enabled);
}

void DideDorStorageManager::reset(bool keepAnonymousId, bool removeFiles) {
    {
        std::lock_guard lock(distinctLock_);
        distinctId_.reset();
        cachedDistinctId_ = false;
        if (removeFiles) {
            deleteSafely(storage_->url(StorageKey::distinctId));
        }
    }
    if (!keepAnonymousId) {
        std::lock_guard lock(anonLock_);
        anonymousId_.reset();
        if (removeFiles) {
            deleteSafely(storage_->url(StorageKey::anonymousId));
        }
    }
    {
        std::lock_guard lock(identifiedLock_);
        isIdentifiedValue_.reset();
        if (removeFiles) {
            deleteSafely(storage_->url(StorageKey::isIdentified));
        }
    }
    std::lock_guard lock(personProcessingLock_);
    personProcessingEnabled_.reset();
    if (removeFiles) {
        deleteSafely(storage_->url(StorageKey::personProcessingEnabled));
    }
}

}  // namespace didedor
