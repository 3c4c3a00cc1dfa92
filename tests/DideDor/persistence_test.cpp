/*
 * Runs copies of a child program against a temporary data home and compares what they print or
 * acknowledge with what the project folder holds afterwards. The first two tests read the identity
 * each copy prints and match it with the key files, once for runs in sequence and once for runs
 * that overlap. The kill test lets a child write without end, collects its acknowledged records,
 * kills it, then opens the same folder in this process to look for them. Its folder and its set of
 * acknowledged records carry over from kill to kill, so later rounds also check what earlier ones
 * wrote.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <random>
#include <set>
#include <sstream>

#include "DideDor/core/storage_manager.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/file_backed_queue.h"
#include "tests/DideDor/child_process.h"
#include "tests/DideDor/file_text.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;

// Must equal the constant of the same name in persistence_child.cpp: the tests find the child's
// folder by it.
constexpr char kProject[] = "persistence-project";

using testing::fileText;

TEST(Persistence, TwoRunsShareTheSameStoredIdentity) {
    testing::TempDataHome home;
    std::vector<std::string> lines;
    for (int run = 0; run < 2; ++run) {
        testing::Child child({"identity"}, true);
        lines.push_back(child.readLine().value_or(""));
        // Waiting here ends the first run before the second starts, so the second can learn the
        // identity only from disk.
        EXPECT_EQ(child.wait(), 0);
    }
    EXPECT_EQ(lines[0], lines[1]);
    std::istringstream words(lines[0]);
    std::string anonymousId, deviceId;
    words >> anonymousId >> deviceId;
    const auto uuid = DideDorUuid::parse(anonymousId);
    ASSERT_TRUE(uuid) << lines[0];
    EXPECT_EQ(uuid->toString(), anonymousId) << "lower case";
    // The high half of byte 6 is a UUID's version: 0x7c >> 4 gives 7.
    EXPECT_EQ(uuid->bytes[6] >> 4, 7);
    EXPECT_EQ(deviceId, anonymousId);
    const fs::path folder = home.base() / kProject;
    EXPECT_EQ(fileText(folder / "didedor.anonymousId"),
              R"({"didedor.anonymousId":")" + anonymousId + R"("})");
    EXPECT_EQ(fileText(folder / "didedor.deviceId"), R"({"didedor.deviceId":")" + deviceId + R"("})");
}

// Copies of the program started together on a new data folder: each uses the identity the folder
// keeps, not one of its own that the files no longer hold.
TEST(Persistence, CopiesStartedTogetherShareTheStoredIdentity) {
    constexpr int kRounds = 5;
    constexpr int kCopies = 3;
    for (int round = 0; round < kRounds; ++round) {
        testing::TempDataHome home;
        std::vector<std::unique_ptr<testing::Child>> copies;
        for (int copy = 0; copy < kCopies; ++copy) {
            copies.push_back(
                std::make_unique<testing::Child>(std::vector<std::string>{"identity-on-cue"}, true, true));
            // At "ready" a copy has built its storage manager but asks for the ids only after its
            // cue.
            ASSERT_EQ(copies.back()->readLine(), "ready");
        }
        // Every copy is cued before any answer is read; reading inside this loop would make them
        // take turns.
        for (const auto& copy : copies) {
            ASSERT_TRUE(copy->writeLine("go"));
        }
        std::set<std::string> identities;
        for (const auto& copy : copies) {
            identities.insert(copy->readLine().value_or(""));
        }
        // Equal lines collapse into one entry, while a copy that printed nothing adds an empty one
        // beside the others.
        ASSERT_EQ(identities.size(), 1u) << "round " << round;
        std::istringstream words(*identities.begin());
        std::string anonymousId, deviceId;
        words >> anonymousId >> deviceId;
        const fs::path folder = home.base() / kProject;
        EXPECT_EQ(fileText(folder / "didedor.anonymousId"),
                  R"({"didedor.anonymousId":")" + anonymousId + R"("})");
        EXPECT_EQ(fileText(folder / "didedor.deviceId"), R"({"didedor.deviceId":")" + deviceId + R"("})");
    }
}

// Fifty kills, in five tests of ten on a data folder of their own: each kill starts a process and
// reads its folder back, and a busy machine takes its time over them.
class KilledProcesses : public ::testing::TestWithParam<int> {};

TEST_P(KilledProcesses, KillsAtRandomMomentsLoseNoAcknowledgedRecordAndTearNoKeyFile) {
    constexpr int kKills = 10;
    testing::TempDataHome home;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    // The child writes three lines per batch, so a kill can fall inside one: after 4 lines, the
    // first batch and one record of the second have been read.
    std::uniform_int_distribution<int> acksBeforeKill(1, 12);
    std::set<std::string> acknowledged;
    std::optional<std::string> firstAnonymousId;
    const DideDorConfig config(kProject);

    for (int run = 0; run < kKills; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        {
            testing::Child child({"churn"}, false);
            for (int ack = acksBeforeKill(random); ack > 0; --ack) {
                const auto line = child.readLine();
                ASSERT_TRUE(line) << "the child stopped early";
                acknowledged.insert(*line);
            }
            child.killNow();
            // Records written before the kill whose lines were still in the pipe.
            while (const auto line = child.readLine()) {
                acknowledged.insert(*line);
            }
        }
        const auto storage = DideDorStorage::open(config);
        ASSERT_TRUE(storage);
        // Looked at after open(), so a temporary may exist right after the kill but not by now.
        // The iteration does not descend into the queue's folder.
        for (const auto& entry : fs::directory_iterator(storage->appFolderUrl())) {
            EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
        }
        // The child stores this and its device id before its first acknowledgement, and at least
        // one was read.
        EXPECT_EQ(storage->getBool(StorageKey::optOut), true);
        const auto anonymousId = storage->getString(StorageKey::anonymousId);
        ASSERT_TRUE(anonymousId);
        if (!firstAnonymousId) {
            firstAnonymousId = anonymousId;
        }
        EXPECT_EQ(anonymousId, firstAnonymousId) << "identity was never reset";
        EXPECT_EQ(storage->getString(StorageKey::deviceId), firstAnonymousId);
        for (StorageKey key : {StorageKey::distinctId, StorageKey::registerProperties}) {
            // Either file may be absent: the child writes them only after acknowledging a batch,
            // and the kill can come first.
            if (fs::exists(storage->url(key))) {
                EXPECT_TRUE(storage->getJSON(key)) << caseName(key) << " is torn";
            }
        }

        DideDorFileBackedQueue queue(storage->url(StorageKey::queue));
        queue.setup();
        const auto claim = queue.peek(SIZE_MAX);
        const std::vector<std::string> records = claim ? claim->records() : std::vector<std::string>{};
        EXPECT_EQ(records.size(), queue.depth()) << "no record was unreadable";
        const std::set<std::string> stored(records.begin(), records.end());
        // Checked one way only: a batch can be on disk when the kill comes before its
        // acknowledgement, so extra records are allowed.
        for (const std::string& record : acknowledged) {
            ASSERT_TRUE(stored.count(record)) << record << " was acknowledged but is missing";
        }
    }
}

// The test body never reads the parameter; 0 to 4 only yield five instances, each with its own
// seed.
INSTANTIATE_TEST_SUITE_P(Persistence, KilledProcesses, ::testing::Range(0, 5));

}  // namespace
}  // namespace didedor
