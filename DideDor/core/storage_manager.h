// The identity values cached in memory and kept in step with their key files: the anonymous id
// (made on first use, never over a stored one that cannot be read just now), the device id (the
// first anonymous id of the installation), the distinct id (falling back to the anonymous one),
// the identified flag and the person-processing flag. A value whose file cannot be read is not
// cached, so it is read again next time. Each value has its own lock. Locks never nest, and the host's id
// mapping runs outside them.
//
// A write changes the value in memory under its lock and then writes the file without it, so
// every capture reading the identity goes on while the file is made durable. The writes take one
// more lock among themselves, so the files end up in the order the values changed in memory.
#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "DideDor/core/storage.h"
#include "DideDor/core/uuid.h"

namespace didedor {

class DideDorConfig;
struct DideDorBootstrapConfig;

class DideDorStorageManager {
public:
    // Applies the configuration's bootstrap identity once. `storage` is the one DideDorStorage::open
    // gave for the same configuration; it must not be null.
    DideDorStorageManager(std::shared_ptr<DideDorStorage> storage, const DideDorConfig& config);

    const std::shared_ptr<DideDorStorage>& storage() const { return storage_; }

    std::string getAnonymousId();
    void setAnonymousId(const std::string& anonymousId);
    std::string getDeviceId();
    std::string getDistinctId();
    void setDistinctId(const std::string& distinctId);
    bool isIdentified();
    void setIdentified(bool identified);
    // Whether the stored anonymous id, distinct id and identified flag can be read now (or are
    // known already). An identity change decided without them writes over the real identity.
    bool storedIdentityReadable();
    bool isPersonProcessing();
    void setPersonProcessing(bool enabled);

    // Clears the caches; with removeFiles also deletes the matching key files. The device id
    // is never reset.
    void reset(bool keepAnonymousId, bool removeFiles);
    // The identity starts over once its key files were deleted: no distinct id, not identified, no
    // person processing, and a new anonymous id unless it is kept. Unlike reset(), the new values
    // are known at once, so no later read has to look for a file or make an id.
    void startOver(bool keepAnonymousId);

private:
    void applyBootstrap(const std::optional<DideDorBootstrapConfig>& bootstrap);
    struct AnonymousId {
        std::string id;
        // Made while the stored id could not be read: used, never written.
        bool provisional = false;
    };
    // The stored anonymous id, made through the host's mapping when there is none.
    AnonymousId anonymousIdOrMake();
    // Stores a new anonymous id unless another process stored one first, and answers the one
    // stored; called with writeLock_ held.
    std::string storeFirstAnonymousId(std::string made);
    // The cached or stored anonymous id; called with anonLock_ held.
    StoredValue<std::string> loadAnonymousId();

    std::string makeAnonymousId() const;

    const std::shared_ptr<DideDorStorage> storage_;
    const std::function<DideDorUuid(DideDorUuid)> idGen_;

    // Taken by every write before the value's lock and held until its file is written, so the
    // files change one at a time in the order memory did. Reads never take it.
    std::mutex writeLock_;

    std::mutex anonLock_;
    std::optional<std::string> anonymousId_;
    std::optional<std::string> provisionalAnonymousId_;
    std::mutex distinctLock_;
    std::optional<std::string> distinctId_;
    bool cachedDistinctId_ = false;
    std::mutex deviceIdLock_;
    std::optional<std::string> deviceId_;
    std::mutex identifiedLock_;
    std::optional<bool> isIdentifiedValue_;
    std::mutex personProcessingLock_;
    std::optional<bool> personProcessingEnabled_;
};

}  // namespace didedor
