/*
 * Checks a store that keeps each key in a file of its own, inside a folder named after the project
 * token. Tests write files directly beside the storage object to imitate damage, older layouts and
 * other processes, then read through the object, or reopen the folder to bypass its memory. Reads
 * have three outcomes: a value, absent, or unreadable for now, and damaged files are removed and
 * count as absent. The remaining tests cover which keys a reset keeps, how older files move in,
 * and the limits on file size and token text.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>

#include "DideDor/core/storage.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/config.h"
#include "tests/DideDor/file_text.h"
#include "tests/DideDor/no_descriptors_left.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing::fileText;

class StorageTest : public ::testing::Test {
protected:
    // Declared before the storage, so the temporary data home is in place when the storage opens
    // and is removed after the storage is gone.
    testing::TempDataHome home;
    std::shared_ptr<DideDorStorage> storage = DideDorStorage::open(DideDorConfig("project-a"));
};

TEST_F(StorageTest, LivesInTheDataHomeUnderTheAppAndTheToken) {
    ASSERT_TRUE(storage);
    EXPECT_EQ(storage->appFolderUrl(), home.base() / "project-a");
    EXPECT_TRUE(fs::is_directory(storage->appFolderUrl()));
    const auto other = DideDorStorage::open(DideDorConfig("project-b"));
    EXPECT_EQ(other->appFolderUrl(), home.base() / "project-b");
}

TEST_F(StorageTest, ScalarsAreWrappedInAnObjectNamedByTheFile) {
    storage->setJSON(StorageKey::distinctId, "abc");
    storage->setJSON(StorageKey::optOut, true);
    storage->setJSON(StorageKey::evaluatedAt, 1714558830);
    // A value that is already an object is written as it stands. Only the scalars above get an
    // outer object with the file's name as its key.
    storage->setJSON(StorageKey::groups, json{{"company", "acme"}});
    EXPECT_EQ(fileText(storage->appFolderUrl() / "didedor.distinctId"), R"({"didedor.distinctId":"abc"})");
    EXPECT_EQ(fileText(storage->appFolderUrl() / "didedor.optOut"), R"({"didedor.optOut":true})");
    EXPECT_EQ(fileText(storage->appFolderUrl() / "didedor.groups"), R"({"company":"acme"})");
    EXPECT_EQ(storage->getString(StorageKey::distinctId), "abc");
    EXPECT_EQ(storage->getBool(StorageKey::optOut), true);
    EXPECT_EQ(storage->getNumber(StorageKey::evaluatedAt), 1714558830);
    EXPECT_EQ(storage->getString(StorageKey::optOut), std::nullopt) << "typed reads check the type";
}

TEST_F(StorageTest, MissingKeysReadAbsentAndUnreadableFilesAreRemoved) {
    for (StorageKey key : {StorageKey::anonymousId, StorageKey::flags}) {
        EXPECT_FALSE(storage->getJSON(key));
        EXPECT_FALSE(storage->getString(key));
        EXPECT_FALSE(storage->getBool(key));
        EXPECT_FALSE(storage->getNumber(key));
    }
    // Valid JSON, but 100,000 arrays deep. It must be turned away as damage without exhausting the
    // stack.
    const std::string deeplyNested =
        R"({"didedor.distinctId":)" + std::string(100'000, '[') + std::string(100'000, ']') + "}";
    for (const std::string& content :
         {std::string(R"("bare text")"), std::string(R"({"didedor.distinctId":"ab)"), std::string(),
          deeplyNested}) {
        // The temporary stream closes at the end of this statement, so the content is on disk
        // before the read below.
        std::ofstream(storage->url(StorageKey::distinctId)) << content;
        EXPECT_FALSE(storage->getString(StorageKey::distinctId)) << content.substr(0, 40);
        EXPECT_FALSE(fs::exists(storage->url(StorageKey::distinctId))) << content.substr(0, 40);
    }
    // The byte 0xff never occurs in valid UTF-8, so the JSON library cannot write this text. The
    // key ends up without a file.
    storage->setJSON(StorageKey::registerProperties, json{{"text", std::string("\xff")}});
    EXPECT_FALSE(fs::exists(storage->url(StorageKey::registerProperties))) << "unserialisable values delete";
}

// A file larger than reads accept would be read as damage and lost with every value beside the
// new one: such a value is refused and the stored one stays. One that fits exactly is kept.
TEST_F(StorageTest, AValueWhoseFileReadsCouldNotTakeIsRefusedAndTheStoredOneStays) {
    DideDorConfig config("project-small");
    config.maxStoredFileBytesForTesting = 64;
    const auto small = DideDorStorage::open(config);
    ASSERT_TRUE(small->setJSON(StorageKey::registerProperties, json{{"keep", 1}}));
    // The frame {"a":""} takes 8 bytes, so 56 letters make a file of exactly 64 bytes and 57 make
    // one of 65, a byte over the limit.
    const size_t wrapping = json{{"a", ""}}.dump().size();
    const json fits = {{"a", std::string(64 - wrapping, 'x')}};
    const json tooLarge = {{"a", std::string(65 - wrapping, 'x')}};

    EXPECT_FALSE(small->canStore(StorageKey::registerProperties, tooLarge));
    EXPECT_FALSE(small->setJSON(StorageKey::registerProperties, tooLarge));
    // The refusal must come before the old file is touched, so the earlier value is still there.
    EXPECT_EQ(small->getJSON(StorageKey::registerProperties), (json{{"keep", 1}}));

    EXPECT_TRUE(small->canStore(StorageKey::registerProperties, fits));
    EXPECT_TRUE(small->setJSON(StorageKey::registerProperties, fits));
    EXPECT_EQ(small->getJSON(StorageKey::registerProperties), fits);
}

TEST_F(StorageTest, ReadsTellAnAbsentFileFromOneThatCannotBeReadNow) {
    EXPECT_TRUE(storage->readString(StorageKey::distinctId).isAbsent());
    storage->setJSON(StorageKey::distinctId, "abc");
    fs::create_directory(storage->url(StorageKey::anonymousId));
    EXPECT_TRUE(storage->readString(StorageKey::anonymousId).isAbsent()) << "a folder in its place is damage";
    testing::NoDescriptorsLeft outage;
    const auto read = storage->readString(StorageKey::distinctId);
    // Absent and unreadable both come without a value. The flag sets them apart, so a caller does
    // not treat a passing failure as a first launch.
    EXPECT_TRUE(read.unreadable);
    EXPECT_FALSE(read.value);
}

// Super properties and groups are read for every event, so they are read from their files once.
TEST_F(StorageTest, TheKeysEveryEventReadsComeFromMemoryAfterTheFirstReadAndWritesKeepThemCurrent) {
    for (StorageKey key : {StorageKey::registerProperties, StorageKey::groups}) {
        SCOPED_TRACE(caseName(key));
        storage->setJSON(key, json{{"plan", "free"}});
        // Changes the file without telling the storage object. The old value in the next check
        // proves that the answer comes from memory.
        std::ofstream(storage->url(key)) << R"({"plan":"changed behind its back"})";
        EXPECT_EQ(storage->getJSON(key), json({{"plan", "free"}}));
        EXPECT_EQ(DideDorStorage::open(DideDorConfig("project-a"))->getJSON(key),
                  json({{"plan", "changed behind its back"}}))
            << "a new storage object reads the file";

        storage->setJSON(key, json{{"plan", "pro"}});
        EXPECT_EQ(storage->getJSON(key), json({{"plan", "pro"}}));
        EXPECT_EQ(fileText(storage->url(key)), R"({"plan":"pro"})");
        storage->reset(false);
        EXPECT_FALSE(storage->getJSON(key));
        // Absence is remembered too: after the reset the object does not look at the file again,
        // even when one appears.
        std::ofstream(storage->url(key)) << R"({"plan":"written by another process"})";
        EXPECT_FALSE(storage->getJSON(key)) << "known to be absent since the reset";
    }
    std::ofstream(storage->url(StorageKey::flags)) << R"({"beta":true})";
    EXPECT_EQ(storage->getJSON(StorageKey::flags), json({{"beta", true}})) << "other keys read their file";
}

TEST_F(StorageTest, AKeptKeyWhoseFileCannotBeReadNowIsReadAgainLater) {
    // Written through another object, so the one under test has not yet read or written this key
    // and holds nothing in memory for it.
    DideDorStorage::open(DideDorConfig("project-a"))
        ->setJSON(StorageKey::registerProperties, json{{"plan", "pro"}});
    {
        testing::NoDescriptorsLeft outage;
        EXPECT_TRUE(storage->readJSON(StorageKey::registerProperties).unreadable);
    }
    // The failed read must not be remembered as absent, or this would find nothing for the rest of
    // the object's life.
    EXPECT_EQ(storage->getJSON(StorageKey::registerProperties), json({{"plan", "pro"}}));
}

TEST_F(StorageTest, AnOptOutChoiceThatCannotBeReadCountsAsOptedOut) {
    EXPECT_FALSE(storage->resolvedOptOut(false)) << "nothing stored: the configured choice";
    EXPECT_TRUE(storage->resolvedOptOut(true));
    storage->setJSON(StorageKey::optOut, false);
    EXPECT_FALSE(storage->resolvedOptOut(true)) << "the stored choice wins";
    storage->setJSON(StorageKey::optOut, true);
    testing::NoDescriptorsLeft outage;
    storage->setJSON(StorageKey::optOut, false);
    // The configured choice is false, yet the answer is true. When the stored choice cannot be
    // read the user counts as opted out, so no consent is assumed.
    EXPECT_TRUE(storage->resolvedOptOut(false));
}

TEST_F(StorageTest, ResetDeletesIdentityAndFlagsButKeepsQueuesDeviceIdAndTheOptOut) {
    for (StorageKey key : kAllStorageKeys) {
        // Every key gets a plain file, the queue keys included, so the existence of each path
        // shows what the reset removed.
        storage->setJSON(key, json{{"value", 1}});
    }
    const std::set<StorageKey> keptAlways = {
        StorageKey::queue,     StorageKey::replayQeueue, StorageKey::replayBufferQueue,
        StorageKey::logsQueue, StorageKey::remoteConfig, StorageKey::evaluatedAt,
        StorageKey::deviceId,  StorageKey::optOut,
    };
    storage->reset(true);
    for (StorageKey key : kAllStorageKeys) {
        // The anonymous id is kept here because reset was given true. The call with false below
        // removes it as well.
        const bool kept = keptAlways.count(key) != 0 || key == StorageKey::anonymousId;
        EXPECT_EQ(fs::exists(storage->url(key)), kept) << caseName(key);
    }
    storage->reset(false);
    EXPECT_FALSE(fs::exists(storage->url(StorageKey::anonymousId)));
    EXPECT_TRUE(fs::exists(storage->url(StorageKey::optOut)));
}

TEST_F(StorageTest, OlderFilesMoveIntoTheTokenFolderWithoutOverwritingNewerOnes) {
    std::ofstream(home.base() / "didedor.distinctId") << R"({"didedor.distinctId":"older"})";
    std::ofstream(home.base() / "didedor.anonymousId") << R"({"didedor.anonymousId":"older-anon"})";
    fs::create_directories(home.base() / "didedor.queueFolder.uuid");
    std::ofstream(home.base() / "didedor.queueFolder.uuid" / "record") << "queued";
    // This key now has a file in both places, while the anonymous id has only the older one. The
    // two cover the conflict and the plain move.
    storage->setJSON(StorageKey::distinctId, "newer");

    const auto reopened = DideDorStorage::open(DideDorConfig("project-a"));
    // The newer value wins, and the older file is still removed further down, so it cannot come
    // back at the next opening.
    EXPECT_EQ(reopened->getString(StorageKey::distinctId), "newer");
    EXPECT_EQ(reopened->getString(StorageKey::anonymousId), "older-anon");
    EXPECT_EQ(fileText(reopened->url(StorageKey::queue) / "record"), "queued");
    EXPECT_FALSE(fs::exists(home.base() / "didedor.distinctId"));
    EXPECT_FALSE(fs::exists(home.base() / "didedor.queueFolder.uuid"));
}

TEST_F(StorageTest, QueuesInBothLayoutsAreMergedNotDropped) {
    fs::create_directories(storage->url(StorageKey::queue));
    // The two queue folders hold records with different names, so the merged folder must contain
    // both. Moving the older folder as a whole would fail or lose records, because the target
    // already exists.
    std::ofstream(storage->url(StorageKey::queue) / "newer-record") << "newer";
    fs::create_directories(home.base() / "didedor.queueFolder.uuid");
    std::ofstream(home.base() / "didedor.queueFolder.uuid" / "older-record") << "older";
    // An empty list in the token folder must not hide the older list, which holds one event.
    std::ofstream(storage->url(StorageKey::oldQueuePlist)) << "[]";
    std::ofstream(home.base() / "didedor.queue.plist")
        << R"([{"event":"legacy","timestamp":"2024-01-01T00:00:00.000Z"}])";

    const auto reopened = DideDorStorage::open(DideDorConfig("project-a"));
    const fs::path queue = reopened->url(StorageKey::queue);
    EXPECT_EQ(fileText(queue / "newer-record"), "newer");
    EXPECT_EQ(fileText(queue / "older-record"), "older");
    // Each event of the older list becomes a record named by its time in seconds: the start of
    // 2024 in UTC is 1704067200, written with three decimals.
    EXPECT_NE(fileText(queue / "1704067200.000").find("legacy"), std::string::npos);
    EXPECT_FALSE(fs::exists(home.base() / "didedor.queueFolder.uuid"));
    EXPECT_FALSE(fs::exists(home.base() / "didedor.queue.plist"));
}

TEST(StoredFiles, AFileLargerThanTheLimitIsRefusedNotReadWhole) {
    testing::TempDataHome home;
    const fs::path file = home.path() / "record";
    ASSERT_FALSE(writeFileAtomically(file, "12345"));
    // Filled beforehand to show that a refused read empties the buffer, so a caller cannot take
    // old bytes for the file's content.
    std::string bytes = "stale";
    EXPECT_EQ(readWholeFile(file, bytes, 4), std::errc::file_too_large);
    EXPECT_EQ(bytes, "");
    // The limit is inclusive: five bytes pass a limit of 5, and the read returns no error.
    EXPECT_FALSE(readWholeFile(file, bytes, 5));
    EXPECT_EQ(bytes, "12345");
}

TEST(StorageToken, TokensThatWouldLeaveTheStorageFolderAreRefused) {
    testing::TempDataHome home;
    // The length is given for the text with the zero byte, because building it from the bare
    // literal would stop at that byte and leave the acceptable token "a".
    const std::string refused[] = {"",          ".",      "..", "a/b", "/abs", "a..b", std::string("a\0b", 3),
                                   "tab\there", "del\x7f"};
    for (const std::string& token : refused) {
        EXPECT_FALSE(isSafeProjectToken(token)) << token;
        // (Surrounding whitespace is trimmed by the configuration first.)
        EXPECT_FALSE(DideDorStorage::open(DideDorConfig(token))) << token;
    }
    // A single dot inside a name and letters beyond ASCII are accepted. What is refused is a
    // separator, two dots in a row, a control character, or a token that is empty or just a dot.
    for (const char* token : {"project-token", "Ab_12.x", "ünïcode"}) {
        EXPECT_TRUE(isSafeProjectToken(token)) << token;
    }
    EXPECT_EQ(std::distance(fs::directory_iterator(home.path()), fs::directory_iterator()), 0)
        << "nothing was created for a refused token";
}

}  // namespace
}  // namespace didedor
