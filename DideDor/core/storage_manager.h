// The identity values cached in memory and kept in step with their key files: the anonymous id
// (made on first use, never over a stored one that cannot be read just now), the device id (the
// first anonymous id of the installation), the distinct id (falling back to the anonymous one),
// the identified flag and the person-processing flag. A value whose file cannot be read is not
// cached, so it is read again next time. The anonymous id, the distinct id and the identified flag
// share one lock, as identify and reset change them together and an event carries the distinct id
// with the flag: a reader sees them all before a change or all after it. The device id and the
// person-processing flag have a lock each. Locks never nest, and the host's id mapping runs outside
// them.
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

// Who the events belong to at one moment: the distinct id and whether it is an identified user's.
struct DideDorIdentity {
    std::string distinctId;
    bool isIdentified = false;

    bool operator==(const DideDorIdentity&) const = default;
};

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
    // The distinct id and the identified flag as they stood together at one moment.
    DideDorIdentity identity();
    // The user becomes `distinctId`, identified, and with `anonymousId` the anonymous id becomes
    // that: one change, which no reader sees in part.
    void setIdentifiedUser(const std::string& distinctId, const std::optional<std::string>& anonymousId);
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
    // The functions below are called with identityLock_ held.
    // The cached or stored anonymous id.
    StoredValue<std::string> loadAnonymousId();
    // The anonymous id known now (the provisional one while the stored one cannot be read); nothing
    // when one has to be made.
    std::optional<AnonymousId> knownAnonymousId();
    // The cached or stored distinct id; none when nothing is stored.
    StoredValue<std::string> loadDistinctId();
    // The cached or stored identified flag; none when nothing is stored.
    StoredValue<bool> loadIdentified();
    // The identity, when it can be told without making an anonymous id.
    std::optional<DideDorIdentity> knownIdentity();

    std::string makeAnonymousId() const;

    const std::shared_ptr<DideDorStorage> storage_;
    const std::function<DideDorUuid(DideDorUuid)> idGen_;

    // Taken by every write before the value's lock and held until its file is written, so the
    // files change one at a time in the order memory did. Reads never take it.
    std::mutex writeLock_;

    std::mutex identityLock_;
    std::optional<std::string> anonymousId_;
    std::optional<std::string> provisionalAnonymousId_;
    std::optional<std::string> distinctId_;
    bool cachedDistinctId_ = false;
    std::optional<bool> isIdentifiedValue_;
    std::mutex deviceIdLock_;
    std::optional<std::string> deviceId_;
    std::mutex personProcessingLock_;
    std::optional<bool> personProcessingEnabled_;
};

}  // namespace didedor
