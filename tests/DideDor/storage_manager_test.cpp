/*
 * Checks how a manager of user identity answers from its memory, from the stored files or with a
 * newly made id. The anonymous id is the root: the distinct id falls back to it until one is set,
 * and the device id starts out equal to it but survives resets. Tests imitate a relaunch by
 * building a second manager over the same token, so what it returns must come from the files. The
 * last tests take away all file descriptors, to keep "cannot be read now" apart from "nothing
 * stored".
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "DideDor/core/storage_manager.h"
#include "DideDor/transport/config.h"
#include "tests/DideDor/hang_limit.h"
#include "tests/DideDor/no_descriptors_left.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;

// The text must equal its parsed form written back, which rejects upper case, and the upper half
// of byte 6 must hold version 7.
bool isLowerCaseV7(const std::string& id) {
    const auto uuid = DideDorUuid::parse(id);
    return uuid && uuid->toString() == id && (uuid->bytes[6] >> 4) == 7;
}

class StorageManagerTest : public ::testing::Test {
protected:
    std::unique_ptr<DideDorStorageManager> manager(const DideDorConfig& config = DideDorConfig("project")) {
        // Opens the storage anew on each call, so two managers share the files but no cached
        // values.
        return std::make_unique<DideDorStorageManager>(DideDorStorage::open(config), config);
    }
    fs::path keyFile(StorageKey key) const { return home.base() / "project" / rawValue(key); }

    testing::TempDataHome home;
};

TEST_F(StorageManagerTest, AFirstLaunchMakesOneV7IdForAnonymousDistinctAndDevice) {
    auto identity = manager();
    // The distinct id is asked for first on purpose: this call alone has to create the anonymous
    // id that it returns.
    const std::string distinctId = identity->getDistinctId();
    EXPECT_TRUE(isLowerCaseV7(distinctId)) << distinctId;
    EXPECT_EQ(identity->getAnonymousId(), distinctId);
    EXPECT_EQ(identity->getDeviceId(), distinctId);
    EXPECT_TRUE(fs::exists(keyFile(StorageKey::anonymousId)));
    EXPECT_TRUE(fs::exists(keyFile(StorageKey::deviceId)));
    // The distinct id is a fallback here and not a stored value. A file would pin it to this
    // anonymous id even after a reset made another.
    EXPECT_FALSE(fs::exists(keyFile(StorageKey::distinctId)));
    EXPECT_FALSE(identity->isIdentified());
}

TEST_F(StorageManagerTest, IdentifiedIsStoredOrCachedElseDerivedFromDifferingIds) {
    auto identity = manager();
    identity->getAnonymousId();
    identity->setDistinctId("user-7");
    EXPECT_TRUE(identity->isIdentified()) << "derived: the ids differ";
    identity->setIdentified(false);
    // The ids still differ, so deriving the flag would give true. The new manager has no cached
    // flag, so false can come only from the file.
    EXPECT_FALSE(manager()->isIdentified()) << "the stored flag wins over the derivation";
}

TEST_F(StorageManagerTest, ResetKeepsTheAnonymousIdOnlyWhenAskedAndNeverTheDevice) {
    auto identity = manager();
    const std::string first = identity->getAnonymousId();
    const std::string device = identity->getDeviceId();
    identity->setDistinctId("user-7");
    // The first argument decides whether the anonymous id stays. With the set id gone, the
    // distinct id falls back to the anonymous one.
    identity->reset(true, true);
    EXPECT_EQ(identity->getDistinctId(), first);
    EXPECT_FALSE(fs::exists(keyFile(StorageKey::distinctId)));

    identity->reset(false, true);
    const std::string second = identity->getAnonymousId();
    EXPECT_NE(second, first);
    EXPECT_EQ(identity->getDeviceId(), device);
}

TEST_F(StorageManagerTest, StartingOverGivesANewAnonymousUserAtOnceAndStoresIt) {
    for (const bool keepAnonymousId : {false, true}) {
        SCOPED_TRACE(keepAnonymousId ? "keeping the anonymous id" : "with a new anonymous id");
        auto identity = manager();
        const std::string first = identity->getAnonymousId();
        const std::string device = identity->getDeviceId();
        identity->setDistinctId("user-7");
        identity->setIdentified(true);
        identity->setPersonProcessing(true);
        // Clears the files through a separate storage object while this manager still remembers
        // user-7 and its flags. startOver must therefore drop what the manager holds in memory,
        // not just reread the files.
        DideDorStorage::open(DideDorConfig("project"))->reset(keepAnonymousId);

        identity->startOver(keepAnonymousId);
        const std::string anonymousId = identity->getAnonymousId();
        // One check for both passes: the id is unchanged exactly when it was to be kept.
        EXPECT_EQ(anonymousId == first, keepAnonymousId);
        EXPECT_TRUE(isLowerCaseV7(anonymousId)) << anonymousId;
        EXPECT_EQ(identity->getDistinctId(), anonymousId);
        EXPECT_FALSE(identity->isIdentified());
        EXPECT_FALSE(identity->isPersonProcessing());
        EXPECT_EQ(identity->getDeviceId(), device);
        EXPECT_EQ(manager()->getDistinctId(), anonymousId) << "the new id is stored";
    }
}

TEST_F(StorageManagerTest, PersonProcessingIsWrittenOnlyWhenItChanges) {
    auto identity = manager();
    EXPECT_FALSE(identity->isPersonProcessing());
    identity->setPersonProcessing(true);
    // The inode number tells whether the file was replaced. Its content could not, since both
    // calls would write the same value.
    struct stat first {};
    ::stat(keyFile(StorageKey::personProcessingEnabled).c_str(), &first);
    identity->setPersonProcessing(true);
    struct stat second {};
    ::stat(keyFile(StorageKey::personProcessingEnabled).c_str(), &second);
    EXPECT_EQ(first.st_ino, second.st_ino) << "an atomic rewrite would have made a new file";
    EXPECT_TRUE(manager()->isPersonProcessing());
}

TEST_F(StorageManagerTest, BootstrapAppliesOnlyToAFirstLaunchWithAUsableId) {
    DideDorConfig identified("project");
    identified.bootstrap = DideDorBootstrapConfig{"  user-1 ", true, std::nullopt, std::nullopt};
    auto identity = manager(identified);
    // The spaces around the id are kept as given. An id counts as unusable when nothing but blanks
    // is left, as in the cases further down.
    EXPECT_EQ(identity->getDistinctId(), "  user-1 ");
    EXPECT_TRUE(identity->isIdentified());

    DideDorConfig later("project");
    later.bootstrap = DideDorBootstrapConfig::withAnonymousId("anon-2");
    EXPECT_EQ(manager(later)->getDistinctId(), "  user-1 ") << "identified already";

    // Separate tokens give each case a first launch of its own.
    for (const auto& [token, blank] : {std::pair("fresh-1", std::optional<std::string>("  ")),
                                       std::pair("fresh-2", std::optional<std::string>())}) {
        DideDorConfig config(token);
        config.bootstrap = DideDorBootstrapConfig{blank, true, std::nullopt, std::nullopt};
        auto fresh = manager(config);
        EXPECT_TRUE(isLowerCaseV7(fresh->getDistinctId()));
        // The bootstrap asks for an identified user, but without a usable id that flag is dropped
        // along with it.
        EXPECT_FALSE(fresh->isIdentified());
    }
}

TEST_F(StorageManagerTest, TheAnonymousIdPassesThroughTheConfiguredMapping) {
    DideDorConfig config("project");
    config.getAnonymousId = [](DideDorUuid uuid) {
        uuid.bytes.fill(0xab);
        return uuid;
    };
    // All sixteen bytes come back as the mapping set them. The third group starts with "a" and not
    // "7", so the version is not forced back in.
    EXPECT_EQ(manager(config)->getAnonymousId(), "abababab-abab-abab-abab-abababababab");
}

// The mapping here waits for another thread that sets the id: with the mapping run under the
// manager's lock the two would wait on each other until the time limit.
TEST_F(StorageManagerTest, TheAnonymousIdMappingMayWaitOnAnotherThreadUsingTheManager) {
    DideDorConfig config("project");
    std::unique_ptr<DideDorStorageManager> identity;
    // Waited for when the test ends, when the manager's lock is free in any case.
    std::future<void> setter;
    // Starts as a value other than ready, so the last check also fails if the mapping never runs.
    std::future_status other = std::future_status::deferred;
    config.getAnonymousId = [&](DideDorUuid uuid) {
        // The future is kept outside the mapping because the destructor of one made by std::async
        // waits for its thread. Inside, it would block for as long as the lock was held, and the
        // time limit could not end the wait.
        setter = std::async(std::launch::async, [&] { identity->setAnonymousId("set-meanwhile"); });
        other = setter.wait_for(testing::kHangLimit);
        return uuid;
    };
    // The mapping uses this pointer, so it must not run before the assignment is complete. It is
    // first needed by the getAnonymousId call below.
    identity = manager(config);
    EXPECT_EQ(identity->getAnonymousId(), "set-meanwhile") << "the id stored first wins";
    EXPECT_EQ(other, std::future_status::ready);
}

// With no descriptors left the stored identity cannot be read. Taking that for a first launch
// would give this process a new identity for good, and write it over the real one once writes
// work again.
TEST_F(StorageManagerTest, AnIdentityThatCannotBeReadIsNeitherReplacedNorCached) {
    const std::string stored = manager()->getAnonymousId();
    auto identity = manager();
    std::string duringOutage;
    {
        // The outage lasts to the end of this block, so the reads after it find the files readable
        // again.
        testing::NoDescriptorsLeft outage;
        duringOutage = identity->getAnonymousId();
        EXPECT_EQ(identity->getDistinctId(), duringOutage) << "one provisional id, not one per call";
        EXPECT_EQ(identity->getDeviceId(), duringOutage);
    }
    EXPECT_NE(duringOutage, stored);
    EXPECT_EQ(identity->getAnonymousId(), stored) << "read again once the file can be read";
    EXPECT_EQ(identity->getDistinctId(), stored);
    EXPECT_EQ(identity->getDeviceId(), stored);
    // The provisional id must not linger as a distinct id, because ids that differ would count as
    // identified.
    EXPECT_FALSE(identity->isIdentified());
}

TEST_F(StorageManagerTest, ABootstrapIsNotAppliedWhenTheStoredIdentityCannotBeRead) {
    const std::string stored = manager()->getAnonymousId();
    DideDorConfig config("project");
    config.bootstrap = DideDorBootstrapConfig::withAnonymousId("bootstrapped");
    // Opened before the outage, so that only the construction of the manager meets unreadable
    // files.
    auto storage = DideDorStorage::open(config);
    std::unique_ptr<DideDorStorageManager> identity;
    {
        testing::NoDescriptorsLeft outage;
        identity = std::make_unique<DideDorStorageManager>(storage, config);
    }
    // The first look after the outage must find the stored id, so the bootstrap was neither
    // written over it nor kept in memory.
    EXPECT_EQ(identity->getAnonymousId(), stored);
}

}  // namespace
}  // namespace didedor
