#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <sys/stat.h>

#include <nlohmann/json.hpp>

#include "DideDor/platform/files.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/file_backed_queue.h"
#include "DideDor/transport/queue_migration.h"
#include "DideDor/transport/queue_order.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

class FileBackedQueueTest : public ::testing::Test {
protected:
    testing::TempDataHome home;
    fs::path folder = home.path() / "queue";
};

TEST_F(FileBackedQueueTest, PeekReadsOldestFirstAndPopRemovesFromTheFront) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    for (const char* record : {"one", "two", "three"}) {
        ASSERT_TRUE(queue.add(record));
    }
    EXPECT_EQ(queue.peek(5), (std::vector<std::string>{"one", "two", "three"}));
    EXPECT_EQ(queue.depth(), 3u);
    queue.deleteAt(7);
    queue.deleteAt(1);
    EXPECT_EQ(queue.peek(5), (std::vector<std::string>{"one", "three"}));
    queue.pop(10);
    EXPECT_EQ(queue.depth(), 0u);
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(FileBackedQueueTest, AReloadKeepsTheOrderAndDropsLeftoversOfInterruptedWrites) {
    {
        DideDorFileBackedQueue queue(folder);
        queue.setup();
        for (int index = 0; index < 20; ++index) {
            queue.add("record " + std::to_string(index));
        }
    }
    std::ofstream(folder / ".tmp-0190a3f2-7b1c-7d2e-8f00-0123456789ab-Ab12Cd") << "half a rec";
    DideDorFileBackedQueue reloaded(folder);
    reloaded.setup();
    const auto records = reloaded.peek(100);
    ASSERT_EQ(records.size(), 20u);
    for (int index = 0; index < 20; ++index) {
        EXPECT_EQ(records[index], "record " + std::to_string(index));
    }
    EXPECT_EQ(namesIn(folder).size(), 20u) << "the temporary file is gone";
}

TEST_F(FileBackedQueueTest, MissingAndUnreadableRecordsArePrunedInsteadOfBlockingTheQueue) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    queue.add("first");
    queue.add("gone");
    queue.add("unreadable");
    queue.add("last");
    const auto names = namesIn(folder);
    fs::remove(folder / names[1]);
    // A folder where a record should be: every read of it fails.
    fs::remove(folder / names[2]);
    fs::create_directory(folder / names[2]);

    EXPECT_EQ(queue.peek(2), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(queue.depth(), 2u);
    EXPECT_FALSE(fs::exists(folder / names[2]));
}

TEST(QueueOrder, BirthTimeFirstThenModificationTimeThenName) {
    const auto entry = [](const char* name, std::optional<int> birth, std::optional<int> modification) {
        const auto toTime = [](std::optional<int> seconds) -> std::optional<nanoseconds> {
            if (!seconds) {
                return std::nullopt;
            }
            return std::chrono::seconds(*seconds);
        };
        return QueueEntry{name, toTime(birth), toTime(modification)};
    };
    // Without birth times (some file systems), modification times order; equal times fall back to
    // the time-ordered names; entries without any time come first.
    EXPECT_EQ(orderedQueueNames({entry("c", std::nullopt, 5), entry("b", std::nullopt, 5),
                                 entry("a", std::nullopt, 9), entry("z", std::nullopt, std::nullopt)}),
              (std::vector<std::string>{"z", "b", "c", "a"}));
    EXPECT_EQ(orderedQueueNames({entry("late", 9, 1), entry("early", 2, 8)}),
              (std::vector<std::string>{"early", "late"}));
}

TEST_F(FileBackedQueueTest, OldFoldersMoveWithoutOverwritingAndGoOnlyOnceEmptied) {
    const fs::path oldFolder = home.path() / "old";
    fs::create_directories(oldFolder);
    fs::create_directories(folder);
    std::ofstream(folder / "same-name") << "already here";
    std::ofstream(oldFolder / "same-name") << "from the old folder";
    std::ofstream(oldFolder / "other") << "other";

    DideDorFileBackedQueue queue(folder);
    queue.setup({oldFolder});
    auto records = queue.peek(10);
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<std::string>{"already here", "from the old folder", "other"}));
    EXPECT_FALSE(fs::exists(oldFolder));
}

TEST_F(FileBackedQueueTest, AnOldFolderWhoseFilesCannotMoveIsKept) {
    // A rename cannot cross file systems, which makes every move fail.
    char pattern[] = "/dev/shm/didedor-queue-XXXXXX";
    if (!fs::is_directory("/dev/shm") || ::mkdtemp(pattern) == nullptr) {
        GTEST_SKIP() << "no /dev/shm to hold a queue on another file system";
    }
    const fs::path otherDevice = pattern;
    const fs::path oldFolder = home.path() / "old";
    fs::create_directories(oldFolder);
    std::ofstream(oldFolder / "record") << "x";
    struct stat oldStatus {
    }, newStatus{};
    ::stat(oldFolder.c_str(), &oldStatus);
    ::stat(otherDevice.c_str(), &newStatus);
    if (oldStatus.st_dev == newStatus.st_dev) {
        fs::remove_all(otherDevice);
        GTEST_SKIP() << "/dev/shm and the temporary folder share a file system";
    }
    migrateQueueFolder(oldFolder, otherDevice);
    const bool kept = fs::exists(oldFolder / "record");
    fs::remove_all(otherDevice);
    EXPECT_TRUE(kept) << "nothing is lost";
}

TEST_F(FileBackedQueueTest, TheLegacyQueueFileBecomesOneRecordPerEventWithUniqueNames) {
    fs::create_directories(folder);
    const fs::path legacy = home.path() / "didedor.queue.plist";
    std::ofstream(legacy) << R"([{"event":"a","timestamp":"2024-01-01T00:00:00.000Z"},7,)"
                          << R"({"event":"b","timestamp":"2024-01-01T00:00:00Z"},)"
                          << R"({"event":"c","timestamp":"2024-01-01T00:00:01.500Z"}])";
    const auto now = DideDorDate(std::chrono::seconds(1'800'000'000));
    migrateLegacyQueueFile(legacy, folder, now);
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"1704067200.000", "1704067200.000-2", "1704067201.500"}));
    std::string bytes;
    ASSERT_FALSE(readWholeFile(folder / "1704067200.000-2", bytes));
    EXPECT_EQ(nlohmann::json::parse(bytes)["event"], "b");
    EXPECT_FALSE(fs::exists(legacy));

    // A second run over the same file (an interrupted migration) adds nothing twice.
    std::ofstream(legacy) << R"([{"event":"a","timestamp":"2024-01-01T00:00:00.000Z"}])";
    migrateLegacyQueueFile(legacy, folder, now);
    EXPECT_EQ(namesIn(folder).size(), 3u);
}

}  // namespace
}  // namespace didedor
