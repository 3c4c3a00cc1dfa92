/*
 * Checks where the replay queue puts a snapshot: in the upload queue, or in a separate on-disk
 * buffer while a delegate asks for buffering. Each test builds the queue over a temporary data
 * folder and a recording API, adds events, then compares queue depths, files on disk and recorded
 * requests. Work on the inner queue is waited for before its results are read. Building a queue
 * also clears whatever an earlier run left in the buffer folder.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "DideDor/core/storage.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/replay_queue.h"
#include "tests/DideDor/recording_api.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;

class Buffering : public DideDorReplayBufferDelegate {
public:
    bool shouldBufferReplayEvents() const override { return buffer; }
    void didBufferReplayEvent() override { ++told; }

    bool buffer = true;
    int told = 0;
};

// Lists subfolders as well as files, in no set order. The iterator throws if the folder is
// missing, so an empty result also proves that the folder exists.
std::vector<fs::path> filesIn(const fs::path& folder) {
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(folder)) {
        files.push_back(entry.path());
    }
    return files;
}

class ReplayQueueTest : public ::testing::Test {
protected:
    // An hour is far longer than a test runs, so uploads come from the explicit flush() calls and
    // not from the interval.
    ReplayQueueTest() { config.flushIntervalSeconds = 3600; }
    // Runs before the members are destroyed, while the queue and the API are both still alive.
    ~ReplayQueueTest() override { api->abandonUnanswered(); }

    DideDorReplayQueue& makeQueue() {
        storage = DideDorStorage::open(config);
        queue = std::make_unique<DideDorReplayQueue>(
            std::make_unique<DideDorReplayQueue::InnerQueue>(config, *storage, nullptr, replayEndpoint(api)),
            storage->url(StorageKey::replayBufferQueue));
        return *queue;
    }

    static DideDorEvent snapshot() {
        return DideDorEvent("$snapshot", "distinct", {{"$snapshot_data", nlohmann::json::array()}},
                            std::chrono::system_clock::now(), TimeBasedEpochGenerator::shared().v7());
    }

    testing::TempDataHome home;
    DideDorConfig config{"replay-project"};
    // Declared before queue and so destroyed after it, because the inner queue is built from a
    // reference to *storage.
    std::shared_ptr<DideDorStorage> storage;
    std::shared_ptr<testing::RecordingApi> api = std::make_shared<testing::RecordingApi>();
    std::unique_ptr<DideDorReplayQueue> queue;
};

TEST_F(ReplayQueueTest, WithoutADelegateSnapshotsGoToTheUploadQueueAndTheBufferStaysEmpty) {
    makeQueue();
    queue->add(snapshot());
    queue->innerQueue().waitUntilDone();

    EXPECT_EQ(queue->innerQueue().depth(), 1u);
    EXPECT_EQ(filesIn(storage->url(StorageKey::replayQeueue)).size(), 1u);
    EXPECT_TRUE(filesIn(storage->url(StorageKey::replayBufferQueue)).empty());
    queue->flush();
    queue->innerQueue().waitUntilDone();
    ASSERT_EQ(api->count(), 1u);
    EXPECT_EQ(api->eventsOf(0), std::vector<std::string>{"$snapshot"});
}

TEST_F(ReplayQueueTest, WhileTheDelegateAsksEventsAreBufferedPrivatelyAndFlushesHeldBack) {
    makeQueue();
    const auto delegate = std::make_shared<Buffering>();
    queue->setBufferDelegate(delegate);
    const DideDorEvent event = snapshot();
    queue->add(event);

    // Read without waiting: buffering and the delegate call must be finished when add() returns.
    EXPECT_EQ(delegate->told, 1);
    EXPECT_EQ(queue->bufferQueue().depth(), 1u);
    const auto buffered = filesIn(storage->url(StorageKey::replayBufferQueue));
    ASSERT_EQ(buffered.size(), 1u);
    // Exactly 0600, owner read and write; the mask drops the set-id and sticky bits.
    EXPECT_EQ(fs::status(buffered[0]).permissions() & fs::perms::all,
              fs::perms::owner_read | fs::perms::owner_write);
    std::string bytes;
    ASSERT_FALSE(readWholeFile(buffered[0], bytes));
    EXPECT_EQ(nlohmann::json::parse(bytes)["uuid"], event.uuid.toString());
    queue->flush();
    queue->innerQueue().waitUntilDone();
    EXPECT_EQ(api->count(), 0u);
    EXPECT_EQ(queue->innerQueue().depth(), 0u);

    // Once the delegate stops buffering (or goes away), events and flushes go through again.
    delegate->buffer = false;
    queue->add(snapshot());
    queue->flush();
    queue->innerQueue().waitUntilDone();
    EXPECT_EQ(api->count(), 1u);
    // The first snapshot stays buffered, so the one request comes from the second snapshot alone.
    EXPECT_EQ(queue->bufferQueue().depth(), 1u);
    EXPECT_EQ(delegate->told, 1);
}

TEST_F(ReplayQueueTest, ASetUpEmptiesTheBufferWhateverItHeld) {
    const fs::path folder = DideDorStorage::open(config)->url(StorageKey::replayBufferQueue);
    // A directory and a file, so clearing has to handle both kinds of entry.
    ASSERT_FALSE(createPrivateDirectories(folder / "left-over"));
    std::ofstream(folder / "0190a3f2-7b1c-7d2e-8f00-0123456789ab") << "{}";

    makeQueue();
    EXPECT_TRUE(fs::is_directory(folder));
    EXPECT_TRUE(filesIn(folder).empty());
    EXPECT_EQ(queue->bufferQueue().depth(), 0u);
}

}  // namespace
}  // namespace didedor
