/*
 * Exercises the on-disk event queue against a real folder in a temporary home. Records go in
 * through add and addAll, peek hands a batch out as a claim, and settle or dropping the claim
 * decides whether those records are deleted or become available again. Most tests check both what
 * the queue reports and which names the folder holds, and several open a second queue on the same
 * folder to see what a restart would find. The rest cover the file framing, the sort order, and
 * the migrations that bring records in from older folders and from the legacy single file.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <nlohmann/json.hpp>

#include "DideDor/platform/files.h"
#include "DideDor/transport/api_dates.h"
#include "DideDor/transport/file_backed_queue.h"
#include "DideDor/transport/queue_file_format.h"
#include "DideDor/transport/queue_migration.h"
#include "DideDor/transport/queue_order.h"
#include "tests/DideDor/file_modes_bind_this_thread.h"
#include "tests/DideDor/no_descriptors_left.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;
using std::chrono::nanoseconds;

// Directory iteration has no fixed order, so the names are sorted. Record names sort by time,
// which lets tests treat index 0 as the oldest record and reach a given record by its position.
std::vector<std::string> namesIn(const fs::path& folder) {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(folder)) {
        names.push_back(entry.path().filename().string());
    }
    std::sort(names.begin(), names.end());
    return names;
}

// The records a claim holds; none without a claim.
std::vector<std::string> bytesOf(const std::shared_ptr<QueueClaim>& claim) {
    // A missing claim and a claim without records look alike here. Tests that must show there is
    // no claim check the result of peek itself.
    return claim ? claim->records() : std::vector<std::string>{};
}

class FileBackedQueueTest : public ::testing::Test {
protected:
    // Declared before folder, whose initializer reads it. Nothing here creates the queue folder,
    // so a test that puts files there before setup has to create it first.
    testing::TempDataHome home;
    fs::path folder = home.path() / "queue";
};

TEST_F(FileBackedQueueTest, PeekHandsOutOldestFirstAndSettlingDeletesExactlyWhatWasClaimed) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    // Without a batch size, addAll writes one file per record, so in this test the number of files
    // equals the number of records.
    queue.addAll({"one", "two", "three"});
    auto first = queue.peek(2);
    EXPECT_EQ(bytesOf(first), (std::vector<std::string>{"one", "two"}));
    // In flight: a second peek passes over them.
    auto second = queue.peek(5);
    EXPECT_EQ(bytesOf(second), (std::vector<std::string>{"three"}));
    // Settling with true deletes the two claimed records. "three" belongs to the other claim and
    // stays, so both the depth and the file count drop from 3 to 1.
    queue.settle(*first, true);
    EXPECT_EQ(queue.depth(), 1u);
    EXPECT_EQ(namesIn(folder).size(), 1u);
    // A claim dropped without an answer frees its records.
    second.reset();
    EXPECT_EQ(bytesOf(queue.peek(5)), (std::vector<std::string>{"three"}));
}

TEST_F(FileBackedQueueTest, EvictionPassesOverRecordsInFlightAndTheirSettlingSparesTheRest) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    queue.addAll({"sending", "waiting"});
    const auto sending = queue.peek(1);
    // "sending" is the oldest record but is claimed, so the eviction takes "waiting" instead. The
    // return value is the number of records removed.
    EXPECT_EQ(queue.evictOldest(), 1u);
    EXPECT_EQ(queue.evictOldest(), 0u) << "only the record in flight is left";
    EXPECT_EQ(queue.depth(), 1u);

    // Records queued while the upload runs survive its completion.
    queue.addAll({"after"});
    queue.settle(*sending, true);
    // Settling the same claim again must change nothing. If it deleted by position or count, it
    // would take "after", which is now the oldest record.
    queue.settle(*sending, true);
    EXPECT_EQ(bytesOf(queue.peek(5)), (std::vector<std::string>{"after"}));
    EXPECT_EQ(namesIn(folder).size(), 1u);
}

TEST(QueueFileFormat, RecordsComeBackAsTheyWentInAndDamagedFramingIsRefused) {
    // After this line each record is framed as its length in decimal, a newline, its bytes and
    // another newline: "abc" becomes "3\nabc\n". The length is what allows a record to be empty or
    // to hold newlines.
    const std::string header = "didedor-records 1\n";
    const std::vector<std::vector<std::string>> cases = {
        {"{\"event\":\"a\"}"},
        {""},
        {"one", "", "with\nnewlines\n", "three"},
        // A single record that reads like the header is framed, not taken for several.
        {header + "3\nabc\n"},
    };
    for (const auto& records : cases) {
        // The views point into records, which outlives them within each round of the loop.
        const std::vector<std::string_view> views(records.begin(), records.end());
        EXPECT_EQ(decodeQueueFile(encodeQueueFile(views)), records) << records.size();
    }
    // A single record is stored as it is: the form every earlier version reads and writes.
    EXPECT_EQ(encodeQueueFile({"{}"}), "{}");
    // In order: a length of 5 with only four bytes left, a "d" where the closing newline belongs,
    // a length that is not a number, and a closing newline that is missing.
    for (const std::string& damaged :
         {header + "5\nabc\n", header + "3\nabcd", header + "x\n", header + "3\nabc"}) {
        EXPECT_FALSE(decodeQueueFile(damaged)) << damaged;
    }
    EXPECT_EQ(recordCountInName(queueFileName("0190a3f2-7b1c-7d2e-8f00-0123456789ab", 50)), 50u);
    // Names without a readable count stand for one record. The "-2" is the suffix that the legacy
    // migration adds to a repeated timestamp, and must not be taken for a count of two.
    for (const char* single : {"0190a3f2-7b1c-7d2e-8f00-0123456789ab", "1704067200.000-2",
                               "0190a3f2-7b1c-7d2e-8f00-0123456789ab.x"}) {
        EXPECT_EQ(recordCountInName(single), 1u) << single;
    }
}

TEST_F(FileBackedQueueTest, ABurstIsWrittenAsFilesThatMakeWholeBatchesWithTheRecordsWaiting) {
    std::vector<std::string> written = {"single"};
    for (int index = 0; index < 45; ++index) {
        written.push_back("record " + std::to_string(index));
    }
    {
        DideDorFileBackedQueue queue(folder);
        queue.setup();
        queue.addAll({written[0]});
        // Skips written[0], which is queued separately. The views borrow from written, which is
        // not changed after this point.
        const std::vector<std::string_view> burst(written.begin() + 1, written.end());
        // One record is already waiting, so the first file takes only 19 to complete a batch of
        // 20; the next takes 20 and the last the remaining 6. The result has one error code per
        // record, and a default one means it was stored.
        const auto errors = queue.addAll(burst, 20);
        EXPECT_EQ(std::count(errors.begin(), errors.end(), std::error_code()), 45);
        EXPECT_EQ(namesIn(folder).size(), 4u) << "the waiting record, then files of 19, 20 and 6";
    }
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    EXPECT_EQ(queue.depth(), 46u) << "the depth is known from the names";
    // The first batch spans two files, the single record and the 19 after it, while the second is
    // exactly the file of 20. That leaves 46 - 40 = 6 records in one file.
    for (const size_t first : {0, 20}) {
        const auto batch = queue.peek(20);
        EXPECT_EQ(bytesOf(batch),
                  std::vector<std::string>(written.begin() + first, written.begin() + first + 20));
        queue.settle(*batch, true);
    }
    EXPECT_EQ(queue.depth(), 6u);
    EXPECT_EQ(namesIn(folder).size(), 1u);
    // A batch goes on into the next file while it fits.
    queue.addAll({"later"}, 20);
    std::vector<std::string> last(written.begin() + 40, written.end());
    last.push_back("later");
    // The file of 6 and the separate file with "later" make 7 records, which fit within 20, so one
    // peek joins them in order.
    EXPECT_EQ(bytesOf(queue.peek(20)), last);
}

TEST_F(FileBackedQueueTest, AFileLargerThanTheBatchIsCutAndOnlyItsDeliveredRecordsGo) {
    const std::vector<std::string> written = {"a", "b", "c", "d", "e"};
    {
        DideDorFileBackedQueue queue(folder);
        queue.setup();
        // The batch size of 5 puts all five records in a single file, so the peeks below have to
        // stop in the middle of it.
        queue.addAll(std::vector<std::string_view>(written.begin(), written.end()), 5);
        // After a 413 the batches are smaller than the files.
        const auto cut = queue.peek(2);
        EXPECT_EQ(bytesOf(cut), (std::vector<std::string>{"a", "b"}));
        // "a" and "b" must go while "c", "d" and "e" from the same file remain. The reload below
        // shows that this is true on disk and not just in this queue's memory.
        queue.settle(*cut, true);
        EXPECT_EQ(queue.depth(), 3u);
        const auto undelivered = queue.peek(2);
        EXPECT_EQ(bytesOf(undelivered), (std::vector<std::string>{"c", "d"}));
        // Settling with false ends the claim and keeps its records, so the reloaded queue still
        // finds "c" and "d" ahead of "e".
        queue.settle(*undelivered, false);
    }
    DideDorFileBackedQueue reloaded(folder);
    reloaded.setup();
    EXPECT_EQ(bytesOf(reloaded.peek(10)), (std::vector<std::string>{"c", "d", "e"}));
    EXPECT_EQ(namesIn(folder).size(), 1u);
}

TEST_F(FileBackedQueueTest, RecordsInFlightBelongToOneQueueOfTheFolderUntilTheirAnswer) {
    // As after close() and a new set-up, or two instances on one token.
    DideDorFileBackedQueue closing(folder);
    closing.setup();
    closing.addAll({"sent by the first", "left to the second"});
    DideDorFileBackedQueue next(folder);
    next.setup();
    const auto inFlight = closing.peek(1);
    EXPECT_EQ(bytesOf(inFlight), std::vector<std::string>{"sent by the first"});
    // This queue's setup saw both files, yet its peek has to pass over the one claimed through the
    // other object. Otherwise the same event would be uploaded twice.
    const auto rest = next.peek(5);
    EXPECT_EQ(bytesOf(rest), std::vector<std::string>{"left to the second"});
    closing.settle(*inFlight, true);
    next.settle(*rest, true);
    // Each queue settled only its own claim. The record that the first queue delivered must not
    // turn up here, although this queue read the folder while it was still there.
    EXPECT_FALSE(next.peek(5));
    EXPECT_TRUE(namesIn(folder).empty());
}

TEST_F(FileBackedQueueTest, AnotherProcessSendingFromTheFolderKeepsItsRecordsUntilItsLockGoes) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    queue.addAll({"one"});
    // Another process's lock: a description of its own on the folder. A process that dies loses
    // its lock with its descriptors.
    const int otherProcess = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY);
    // An flock lock belongs to the open file description, so a second open conflicts even within
    // one process, which a classic fcntl record lock would not do. LOCK_NB makes the test fail
    // here instead of hanging if the queue still held the folder with nothing in flight.
    ASSERT_EQ(::flock(otherProcess, LOCK_EX | LOCK_NB), 0);
    EXPECT_FALSE(queue.peek(5));
    ::close(otherProcess);
    // The refused peek cost the record nothing: the same queue hands it out as soon as the lock is
    // gone, without another setup.
    EXPECT_EQ(bytesOf(queue.peek(5)), std::vector<std::string>{"one"});
}

TEST_F(FileBackedQueueTest, ANamedPipeInTheFolderIsRemovedWithoutBlockingTheQueue) {
    fs::create_directories(folder);
    // A plain open of a pipe for reading waits until a writer appears, which would hang the queue.
    // The name has the form of a record's, so the name alone does not give the pipe away.
    ASSERT_EQ(::mkfifo((folder / "0190a3f2-7b1c-7d2e-8f00-0123456789aa").c_str(), 0600), 0);
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    queue.addAll({"before", "replaced", "after"});
    EXPECT_EQ(namesIn(folder).size(), 3u) << "the pipe found at the start is gone";
    // One that takes a record's place while the queue runs is met when it is read.
    const std::string replaced = namesIn(folder)[1];
    fs::remove(folder / replaced);
    ASSERT_EQ(::mkfifo((folder / replaced).c_str(), 0600), 0);
    // The pipe has taken the middle record's name, and the peek still carries on to "after"
    // instead of ending the batch there.
    EXPECT_EQ(bytesOf(queue.peek(5)), (std::vector<std::string>{"before", "after"}));
    EXPECT_FALSE(fs::exists(fs::symlink_status(folder / replaced)));
}

TEST_F(FileBackedQueueTest, RecordsAndFoldersAreReadableByTheirUserOnly) {
    const fs::path nested = folder / "deeper";
    DideDorFileBackedQueue queue(nested);
    queue.setup();
    queue.addAll({"a", "b"});
    // The parent folder is checked too, because creating a nested path makes every missing level,
    // and each of them must be closed to other users.
    for (const fs::path& path : {folder, nested, nested / namesIn(nested)[0], nested / namesIn(nested)[1]}) {
        const auto permissions = fs::status(path).permissions();
        EXPECT_EQ(permissions & (fs::perms::group_all | fs::perms::others_all), fs::perms::none) << path;
    }
}

TEST_F(FileBackedQueueTest, AReloadKeepsTheOrderAndDropsLeftoversOfInterruptedWrites) {
    {
        DideDorFileBackedQueue queue(folder);
        queue.setup();
        for (int index = 0; index < 20; ++index) {
            // Records added in such a quick run can get the same file time, so their order after a
            // reload also depends on the names.
            queue.add("record " + std::to_string(index));
        }
    }
    // This temporary name carries a record id where a process id would stand, so it points to no
    // running writer.
    std::ofstream(folder / ".tmp-0190a3f2-7b1c-7d2e-8f00-0123456789ab-Ab12Cd") << "half a rec";
    DideDorFileBackedQueue reloaded(folder);
    reloaded.setup();
    const auto records = bytesOf(reloaded.peek(100));
    ASSERT_EQ(records.size(), 20u);
    for (int index = 0; index < 20; ++index) {
        EXPECT_EQ(records[index], "record " + std::to_string(index));
    }
    EXPECT_EQ(namesIn(folder).size(), 20u) << "the temporary file is gone";
}

TEST_F(FileBackedQueueTest, MissingAndDamagedRecordsArePrunedInsteadOfBlockingTheQueue) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    queue.addAll({"first", "gone", "a folder", "a link", "last"});
    // Taken before anything is damaged, so that names[1] to names[3] are the files of "gone", "a
    // folder" and "a link".
    const auto names = namesIn(folder);
    fs::remove(folder / names[1]);
    // A folder where a record should be: every read of it fails.
    fs::remove(folder / names[2]);
    fs::create_directory(folder / names[2]);
    // A link could make the queue send any file of the user's.
    fs::remove(folder / names[3]);
    // The target is a valid record. Following the link would therefore send "first" twice instead
    // of failing visibly.
    fs::create_symlink(folder / names[0], folder / names[3]);

    // A batch of two has to read past all three damaged entries to reach "last"; pruning them
    // takes the depth from 5 to 2.
    EXPECT_EQ(bytesOf(queue.peek(2)), (std::vector<std::string>{"first", "last"}));
    EXPECT_EQ(queue.depth(), 2u);
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{names[0], names[4]}));
}

TEST_F(FileBackedQueueTest, ReadsThatFailForAPassingReasonKeepTheRecordsUntilTheFileKeepsFailingOnItsOwn) {
    DideDorFileBackedQueue queue(folder);
    queue.setup();
    queue.addAll({"one", "two", "three", "four", "five"});
    // No descriptors left says nothing of the file, however long it lasts.
    for (int attempt = 1; attempt <= DideDorFileBackedQueue::kTransientReadAttempts + 1; ++attempt) {
        // Lives for one round only. Listing the folder after the loop needs a descriptor itself,
        // so that check has to wait until this is gone.
        const testing::NoDescriptorsLeft exhausted;
        EXPECT_FALSE(queue.peek(5)) << attempt;
        EXPECT_EQ(queue.depth(), 5u) << attempt;
    }
    EXPECT_EQ(namesIn(folder).size(), 5u);
    auto records = queue.peek(5);
    EXPECT_EQ(bytesOf(records), (std::vector<std::string>{"one", "two", "three", "four", "five"}));

    // A record that stays unreadable is given up only after repeated attempts in a row.
    records.reset();
    // Only the oldest file becomes unreadable. The claim on it had to be dropped first, since peek
    // passes over claimed records and would never try to read this one.
    fs::permissions(folder / namesIn(folder).front(), fs::perms::none);
    const testing::FileModesBindThisThread modesBind;
    for (int attempt = 1; attempt <= DideDorFileBackedQueue::kTransientReadAttempts; ++attempt) {
        EXPECT_FALSE(queue.peek(5)) << attempt;
        // The depth stays at 5 until the last allowed attempt, which gives the record up and
        // leaves 4. Until then no claim comes back, although four later records are readable: the
        // queue does not overtake a record that may still recover.
        EXPECT_EQ(queue.depth(), attempt < DideDorFileBackedQueue::kTransientReadAttempts ? 5u : 4u)
            << attempt;
    }
    EXPECT_EQ(bytesOf(queue.peek(5)), (std::vector<std::string>{"two", "three", "four", "five"}));
}

TEST_F(FileBackedQueueTest, TheSweepRemovesOnlyTemporariesOfWritersThatAreGone) {
    fs::create_directories(folder);
    const std::string ownPrefix = ".tmp-" + std::to_string(::getpid()) + "-";
    // Process 1 is running on any Unix system and the second id is this process's own, so both
    // writers count as alive.
    const std::vector<std::string> kept = {".tmp-1-record-Ab12Cd", ownPrefix + "record-Ab12Cd"};
    // The first name carries this process's id, but its modification time is set below to 2001,
    // before this process started. An id alone is therefore not enough to keep a file.
    const std::vector<std::string> swept = {ownPrefix + "before-this-process-Ab12Cd",
                                            ".tmp-0190a3f2-7b1c-7d2e-8f00-0123456789ab-Ab12Cd"};
    for (const auto& name : kept) {
        std::ofstream(folder / name) << "x";
    }
    for (const auto& name : swept) {
        std::ofstream(folder / name) << "x";
    }
    // Written by an earlier process that had the same id.
    const timespec longAgo[2] = {{1'000'000'000, 0}, {1'000'000'000, 0}};
    ::utimensat(AT_FDCWD, (folder / swept[0]).c_str(), longAgo, 0);

    // A child's id, once it has been reaped, belongs to no running process.
    const pid_t child = ::fork();
    // The child leaves through _exit so that it runs none of the exit handlers and flushes none of
    // the buffers it copied from the test process.
    if (child == 0) {
        ::_exit(0);
    }
    ::waitpid(child, nullptr, 0);
    std::ofstream(folder / (".tmp-" + std::to_string(child) + "-record-Ab12Cd")) << "x";

    DideDorFileBackedQueue queue(folder);
    queue.setup();
    // The comparison relies on kept being in sorted order. It is, because "-" sorts before the
    // digits, which puts ".tmp-1-" ahead of any longer id that starts with 1.
    EXPECT_EQ(namesIn(folder), kept);
    EXPECT_EQ(queue.depth(), 0u);
}

TEST(QueueOrder, BirthTimeFirstThenModificationTimeThenName) {
    // Times are given in whole seconds, and an absent one stays absent instead of becoming zero,
    // since the order treats a missing time as a case of its own.
    const auto entry = [](const char* name, std::optional<int> birth, std::optional<int> modification) {
        const auto toTime = [](std::optional<int> seconds) -> std::optional<nanoseconds> {
            if (!seconds) {
                return std::nullopt;
            }
            return std::chrono::seconds(*seconds);
        };
        return QueueEntry{name, toTime(birth), toTime(modification), 0, true};
    };
    const auto orderedNames = [](std::vector<QueueEntry> entries) {
        sortOldestFirst(entries);
        std::vector<std::string> names;
        for (const QueueEntry& entry : entries) {
            names.push_back(entry.name);
        }
        return names;
    };
    // Without birth times (some file systems), modification times order; equal times fall back to
    // the time-ordered names; entries without any time come first.
    EXPECT_EQ(orderedNames({entry("c", std::nullopt, 5), entry("b", std::nullopt, 5),
                            entry("a", std::nullopt, 9), entry("z", std::nullopt, std::nullopt)}),
              (std::vector<std::string>{"z", "b", "c", "a"}));
    // Birth times 2 and 9 decide, although the modification times 8 and 1 would give the opposite
    // order.
    EXPECT_EQ(orderedNames({entry("late", 9, 1), entry("early", 2, 8)}),
              (std::vector<std::string>{"early", "late"}));
}

TEST_F(FileBackedQueueTest, OldFoldersMoveWithoutOverwritingAndGoOnlyOnceEmptied) {
    const fs::path oldFolder = home.path() / "old";
    fs::create_directories(oldFolder);
    fs::create_directories(folder);
    // Both folders hold this name with different contents, so a plain rename would replace the
    // record already queued.
    std::ofstream(folder / "same-name") << "already here";
    std::ofstream(oldFolder / "same-name") << "from the old folder";
    std::ofstream(oldFolder / "other") << "other";

    DideDorFileBackedQueue queue(folder);
    queue.setup({oldFolder});
    auto records = bytesOf(queue.peek(10));
    // Sorted because this test is about no record being lost; the order between moved and existing
    // records is left open.
    std::sort(records.begin(), records.end());
    EXPECT_EQ(records, (std::vector<std::string>{"already here", "from the old folder", "other"}));
    EXPECT_FALSE(fs::exists(oldFolder));
}

TEST_F(FileBackedQueueTest, AnOldFolderWhoseFilesCannotMoveIsKept) {
    // A rename cannot cross file systems, which makes every move fail.
    char pattern[] = "/dev/shm/didedor-queue-XXXXXX";
    // mkdtemp writes the final name into pattern, which is why that is a writable array and not a
    // pointer to a literal.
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
    // On a shared file system the rename would succeed and the test would show nothing. The folder
    // lies outside the temporary home, so it has to be removed here before the skip returns.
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
    // The 7 is not an event and yields no record. The first two timestamps are the same instant,
    // written with and without milliseconds, so their names collide.
    std::ofstream(legacy) << R"([{"event":"a","timestamp":"2024-01-01T00:00:00.000Z"},7,)"
                          << R"({"event":"b","timestamp":"2024-01-01T00:00:00Z"},)"
                          << R"({"event":"c","timestamp":"2024-01-01T00:00:01.500Z"}])";
    // Differs from every timestamp in the file, so the names below show that each event's own time
    // is used and not the time of the migration.
    const auto now = DideDorDate(std::chrono::seconds(1'800'000'000));
    migrateLegacyQueueFile(legacy, folder, now);
    // Names are seconds since 1970 with three decimals: midnight on 1 January 2024 is
    // 1704067200.000, the second event at that instant gets "-2", and the third lies 1.5 seconds
    // later.
    EXPECT_EQ(namesIn(folder),
              (std::vector<std::string>{"1704067200.000", "1704067200.000-2", "1704067201.500"}));
    std::string bytes;
    // A false result means no error, so the read succeeded.
    ASSERT_FALSE(readWholeFile(folder / "1704067200.000-2", bytes));
    EXPECT_EQ(nlohmann::json::parse(bytes)["event"], "b");
    EXPECT_FALSE(fs::exists(legacy));

    // A second run over the same file (an interrupted migration) adds nothing twice.
    std::ofstream(legacy) << R"([{"event":"a","timestamp":"2024-01-01T00:00:00.000Z"}])";
    // Event "a" is already stored as 1704067200.000. It has to be recognised there and not given
    // another suffix, as "b" was on the first run.
    migrateLegacyQueueFile(legacy, folder, now);
    EXPECT_EQ(namesIn(folder).size(), 3u);
}

// Two processes starting at once both find the legacy file. The one that migrates it may have sent
// and deleted its records before the other reads them: the other leaves the file alone.
TEST_F(FileBackedQueueTest, ALegacyQueueFileAnotherProcessIsMigratingIsLeftToIt) {
    fs::create_directories(folder);
    const fs::path legacy = home.path() / "didedor.queue.plist";
    std::ofstream(legacy) << R"([{"event":"a","timestamp":"2024-01-01T00:00:00.000Z"}])";
    // The other process's migration: a lock of its own on the file, its record already gone.
    const int otherMigration = ::open(legacy.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_EQ(::flock(otherMigration, LOCK_EX), 0);
    // Must return at once when the lock is taken. Waiting for it would hang, because this same
    // thread holds the other lock.
    migrateLegacyQueueFile(legacy, folder, DideDorDate(std::chrono::seconds(1'800'000'000)));
    EXPECT_TRUE(namesIn(folder).empty());
    EXPECT_TRUE(fs::exists(legacy));

    ::close(otherMigration);
    // The file was left whole, so the same call succeeds once the lock is released, as it would
    // after the other process ended midway.
    migrateLegacyQueueFile(legacy, folder, DideDorDate(std::chrono::seconds(1'800'000'000)));
    EXPECT_EQ(namesIn(folder), (std::vector<std::string>{"1704067200.000"}));
    EXPECT_FALSE(fs::exists(legacy));
}

// A legacy file an older version wrote from a hostile host's properties: refused before anything
// copies or writes its records, which recurse once per level.
TEST_F(FileBackedQueueTest, ADeeplyNestedLegacyQueueFileIsDroppedWithoutAnyRecord) {
    fs::create_directories(folder);
    const fs::path legacy = home.path() / "didedor.queue.plist";
    // The brackets balance and the text is valid JSON, so it is the depth of 100,000 levels that
    // gets it refused and not a syntax error.
    std::ofstream(legacy) << R"([{"event":"a","properties":)" << std::string(100'000, '[')
                          << std::string(100'000, ']') << "}]";
    migrateLegacyQueueFile(legacy, folder, DideDorDate(std::chrono::seconds(1'800'000'000)));
    EXPECT_TRUE(namesIn(folder).empty());
    // The refused file is deleted as well, so the next start does not read it again.
    EXPECT_FALSE(fs::exists(legacy));
}

}  // namespace
}  // namespace didedor
