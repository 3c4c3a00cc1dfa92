// The event queue's files under the failures a host meets: no descriptors left, a full disk, a
// read-only file system, the queue's folder deleted or replaced by a file, a named pipe among the
// records. Events added meanwhile are kept and sent once the cause has passed, each exactly once,
// or reported lost should the queue go first; events sent meanwhile are not sent again.
//
// This program runs in a mount namespace of its own, so that it can mount small file systems over
// its data folder (as root, as CI runs, or in a user namespace of its own); the faults that need
// that are skipped where neither can be made.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>

#include "DideDor/core/storage.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/upload_queue.h"
#include "devserver/devserver.h"
#include "tests/DideDor/child_process.h"
#include "tests/DideDor/no_descriptors_left.h"
#include "tests/DideDor/private_mounts.h"
#include "tests/DideDor/recording_api.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor {
namespace {

namespace fs = std::filesystem;
using EventQueue = DideDorQueue<DideDorEvent>;

using testing::SmallFileSystem;

const bool kPrivateMounts = testing::enterPrivateMounts();

class QueueFaultTest;

struct Fault {
    const char* name;
    // Runs on a small file system of its own, mounted over the data folder.
    bool needsMount;
    // Writes fail while it lasts; the queue mends the others by itself.
    bool writesFail;
    // The record queued before the fault is still there afterwards.
    bool earlierRecordSurvives;
    std::function<void(QueueFaultTest&)> induce;
    std::function<void(QueueFaultTest&)> lift;
};

void PrintTo(const Fault& fault, std::ostream* out) {
    *out << fault.name;
}

class QueueFaultTest : public ::testing::TestWithParam<Fault> {
public:
    void exhaustDescriptors() { exhausted_ = std::make_unique<testing::NoDescriptorsLeft>(); }
    void restoreDescriptors() { exhausted_.reset(); }

    void fillDisk() {
        std::ofstream filler(home_.path() / "filler", std::ios::binary);
        const std::string chunk(64 * 1024, 'x');
        while (filler.write(chunk.data(), static_cast<std::streamsize>(chunk.size())) && filler.flush()) {
        }
    }
    void freeDisk() { fs::remove(home_.path() / "filler"); }

    void remount(unsigned long flags) { fileSystem_->remount(flags); }

    void replaceFolderWithFile() {
        fs::remove_all(folder());
        std::ofstream(folder()) << "someone's file";
    }

    void expectFileMovedAside() {
        fs::path aside = folder();
        aside += ".moved-aside-";
        const auto moved = std::find_if(fs::directory_iterator(folder().parent_path()),
                                        fs::directory_iterator(), [&](const fs::directory_entry& entry) {
                                            return entry.path().string().starts_with(aside.string());
                                        });
        ASSERT_NE(moved, fs::directory_iterator());
        std::string kept;
        std::getline(std::ifstream(moved->path()), kept);
        EXPECT_EQ(kept, "someone's file");
    }

    // The record written before the fault becomes a named pipe, which no read may wait on.
    void turnRecordIntoPipe() {
        const fs::path record = fs::directory_iterator(folder())->path();
        fs::remove(record);
        ASSERT_EQ(::mkfifo(record.c_str(), 0600), 0);
    }

    fs::path folder() const { return storage_->url(StorageKey::queue); }

protected:
    void SetUp() override {
        if (GetParam().needsMount) {
            if (!kPrivateMounts) {
                GTEST_SKIP() << "mounting needs a mount namespace of this program's own";
            }
            fileSystem_ = std::make_unique<SmallFileSystem>(home_.path());
            ASSERT_TRUE(fileSystem_->mounted());
        }
        config_.flushAt = 1000;
        config_.flushIntervalSeconds = 3600;
        storage_ = DideDorStorage::open(config_);
        queue_ = makeQueue();
    }

    void TearDown() override {
        restoreDescriptors();
        api_->abandonUnanswered();
        queue_.reset();
        fileSystem_.reset();
    }

    std::unique_ptr<EventQueue> makeQueue() {
        return std::make_unique<EventQueue>(config_, *storage_, nullptr, eventsEndpoint(api_));
    }

    void add(const std::string& prefix, int count) {
        for (int index = 0; index < count; ++index) {
            queue_->add(DideDorEvent(prefix + std::to_string(index), "distinct", nlohmann::json::object(),
                                     std::chrono::system_clock::now(),
                                     TimeBasedEpochGenerator::shared().v7()));
        }
        queue_->waitUntilDone();
    }

    // Flushes and answers every upload with 200 until nothing is left to send; answers how many
    // times each event arrived.
    std::map<std::string, int> sendEverything() {
        std::map<std::string, int> arrivals;
        for (size_t answered = api_->count();; ++answered) {
            queue_->flush();
            queue_->waitUntilDone();
            if (api_->count() == answered) {
                return arrivals;
            }
            for (const std::string& name : api_->eventsOf(answered)) {
                ++arrivals[name];
            }
            api_->answer(answered, {200, std::nullopt, std::nullopt});
            queue_->waitUntilDone();
        }
    }

    testing::TempDataHome home_;
    std::unique_ptr<SmallFileSystem> fileSystem_;
    DideDorConfig config_{"fault-project"};
    std::shared_ptr<DideDorStorage> storage_;
    std::shared_ptr<testing::RecordingApi> api_ = std::make_shared<testing::RecordingApi>();
    std::unique_ptr<EventQueue> queue_;
    std::unique_ptr<testing::NoDescriptorsLeft> exhausted_;
};

const Fault kFaults[] = {
    {"NoDescriptorsLeft", false, true, true, &QueueFaultTest::exhaustDescriptors,
     &QueueFaultTest::restoreDescriptors},
    {"DiskFull", true, true, true, &QueueFaultTest::fillDisk, &QueueFaultTest::freeDisk},
    {"ReadOnlyFileSystem", true, true, true, [](QueueFaultTest& test) { test.remount(MS_RDONLY); },
     [](QueueFaultTest& test) { test.remount(0); }},
    {"FolderRemoved", false, false, false, [](QueueFaultTest& test) { fs::remove_all(test.folder()); },
     [](QueueFaultTest&) {}},
    {"FolderReplacedByAFile", false, false, false, &QueueFaultTest::replaceFolderWithFile,
     &QueueFaultTest::expectFileMovedAside},
    {"PipeInTheFolder", false, false, false, &QueueFaultTest::turnRecordIntoPipe, [](QueueFaultTest&) {}},
};

TEST_P(QueueFaultTest, EventsAddedDuringTheFaultAreSentOnceItPassesEachExactlyOnce) {
    const Fault& fault = GetParam();
    add("earlier", 1);
    setDebugLogEnabled(true);
    ::testing::internal::CaptureStderr();
    fault.induce(*this);
    // Two rounds of writes while the fault lasts.
    add("during-a", 5);
    add("during-b", 5);
    fault.lift(*this);
    const std::map<std::string, int> arrivals = sendEverything();
    const std::string log = ::testing::internal::GetCapturedStderr();
    setDebugLogEnabled(false);

    std::map<std::string, int> expected;
    for (const char* prefix : {"during-a", "during-b"}) {
        for (int index = 0; index < 5; ++index) {
            expected[prefix + std::to_string(index)] = 1;
        }
    }
    if (fault.earlierRecordSurvives) {
        expected["earlier0"] = 1;
    }
    EXPECT_EQ(arrivals, expected);
    EXPECT_EQ(queue_->depth(), 0u);
    size_t reports = 0;
    for (size_t at = log.find("Could not write"); at != std::string::npos;
         at = log.find("Could not write", at + 1)) {
        ++reports;
    }
    EXPECT_EQ(reports, fault.writesFail ? 1u : 0u) << log;
    queue_->stop();
}

// Sent while the fault lasts: the answer comes, but the records cannot be deleted then. Neither
// this queue nor the next one on the folder (after close() and a new set-up) sends them again, and
// they are deleted once deleting works.
class QueueDeletionFaultTest : public QueueFaultTest {};

TEST_P(QueueDeletionFaultTest, EventsSentDuringTheFaultAreNeverSentAgain) {
    const Fault& fault = GetParam();
    add("sent", 3);
    queue_->flush();
    queue_->waitUntilDone();
    ASSERT_EQ(api_->count(), 1u);
    fault.induce(*this);
    api_->answer(0, {200, std::nullopt, std::nullopt});
    queue_->waitUntilDone();
    EXPECT_TRUE(sendEverything().empty());
    queue_->stop();
    queue_ = makeQueue();
    EXPECT_TRUE(sendEverything().empty());
    fault.lift(*this);
    // Stopping deletes them, as the process that knows they were sent may end right after.
    queue_->stop();
    EXPECT_TRUE(fs::is_empty(folder()));
    queue_ = makeQueue();
    EXPECT_TRUE(sendEverything().empty());
    EXPECT_TRUE(fs::is_empty(folder()));
}

// A disk so full that the events added meanwhile wait in memory until a delivered batch makes
// room: they are written then and go with the flush asked for while that batch was out.
class QueueDeliveryMakesRoomTest : public QueueFaultTest {};

TEST_P(QueueDeliveryMakesRoomTest, EventsWaitingForRoomGoWithTheFlushAskedForDuringTheUpload) {
    const Fault& fault = GetParam();
    add("before", 3);
    fault.induce(*this);
    add("during", 5);
    queue_->flush();
    queue_->waitUntilDone();
    ASSERT_EQ(api_->count(), 1u);
    queue_->flush();
    queue_->waitUntilDone();
    api_->answer(0, {200, std::nullopt, std::nullopt});
    queue_->waitUntilDone();
    ASSERT_EQ(api_->count(), 2u);
    EXPECT_EQ(api_->eventsOf(1),
              (std::vector<std::string>{"during0", "during1", "during2", "during3", "during4"}));
    api_->answer(1, {200, std::nullopt, std::nullopt});
    queue_->waitUntilDone();
    EXPECT_EQ(queue_->depth(), 0u);
    fault.lift(*this);
    queue_->stop();
}

// Standard error sent to a file for as long as it lives, read while the test goes on through a
// descriptor opened beforehand (a fault may leave none to open).
class StandardErrorInAFile {
public:
    StandardErrorInAFile() : file_(std::tmpfile()), saved_(::dup(STDERR_FILENO)) {
        std::fflush(stderr);
        ::dup2(::fileno(file_), STDERR_FILENO);
    }
    ~StandardErrorInAFile() {
        std::fflush(stderr);
        ::dup2(saved_, STDERR_FILENO);
        ::close(saved_);
        std::fclose(file_);
    }
    StandardErrorInAFile(const StandardErrorInAFile&) = delete;
    StandardErrorInAFile& operator=(const StandardErrorInAFile&) = delete;

    // Waits until `text` was written, whichever thread writes it; the minute only turns a hang
    // into a failure.
    bool waitFor(const std::string& text) const {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (contents().find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            sched_yield();
        }
        return true;
    }

    std::string contents() const {
        std::string all;
        char buffer[4096];
        for (ssize_t read;
             (read = ::pread(::fileno(file_), buffer, sizeof buffer, static_cast<off_t>(all.size()))) > 0;) {
            all.append(buffer, static_cast<size_t>(read));
        }
        return all;
    }

private:
    std::FILE* const file_;
    const int saved_;
};

// Added while the fault lasts, and still not written when the queue goes: they cannot be kept, and
// the debug log says how many were lost, instead of leaving the word that they wait in memory.
// The queue's last reference may be let go on its worker a moment after the test's, so the line is
// waited for while the fault lasts.
class QueueClosedDuringWriteFaultTest : public QueueFaultTest {};

TEST_P(QueueClosedDuringWriteFaultTest, EventsStillUnwrittenWhenTheQueueGoesAreReportedLost) {
    const Fault& fault = GetParam();
    setDebugLogEnabled(true);
    const StandardErrorInAFile log;
    fault.induce(*this);
    add("during", 5);
    queue_->stop();
    queue_.reset();
    const bool reported = log.waitFor("Could not write 5 records to " + folder().string() +
                                      " before the queue closed; they are lost");
    fault.lift(*this);
    setDebugLogEnabled(false);
    EXPECT_TRUE(reported) << log.contents();
}

// The same through the SDK, whose close() ends the debug log it was set up with: the loss is told
// before that.
class SdkClosedDuringWriteFaultTest : public QueueFaultTest {};

TEST_P(SdkClosedDuringWriteFaultTest, TheSdkSaysAsItClosesHowManyEventsItLost) {
    const Fault& fault = GetParam();
    tavlen::devserver::DevServer server;
    server.start();
    auto config = std::make_shared<DideDorConfig>("closing-project", server.baseUrl());
    config->debug = true;
    config->flushAt = 1000;
    config->disableReachabilityForTesting = true;
    config->disableQueueTimerForTesting = true;
    config->captureApplicationLifecycleEvents = false;
    config->captureScreenViews = false;
    const auto sdk = DideDorSDK::with(config);
    ASSERT_TRUE(sdk->isEnabled());
    const StandardErrorInAFile log;
    fault.induce(*this);
    for (int index = 0; index < 5; ++index) {
        sdk->capture("during" + std::to_string(index));
    }
    sdk->close();
    const std::string said = log.contents();
    fault.lift(*this);
    const fs::path folder = DideDorStorage::open(*config)->url(StorageKey::queue);
    EXPECT_NE(said.find("Could not write 5 records to " + folder.string() +
                        " before the queue closed; they are lost"),
              std::string::npos)
        << said;
}

// Two processes set up on one queue folder, as two copies of a program on one token would be. A
// batch one of them sent but could not delete (its file system became read-only) is not sent
// again by the other while the first knows it was delivered; once deleting works the first
// deletes it and sends the rest. Every event arrives once.
TEST(QueueFolderOfTwoProcesses, ABatchDeliveredButNotDeletedIsSentByNoOtherProcess) {
    if (!kPrivateMounts) {
        GTEST_SKIP() << "mounting needs a mount namespace of this program's own";
    }
    testing::TempDataHome home;
    SmallFileSystem fileSystem(home.path());
    ASSERT_TRUE(fileSystem.mounted());
    tavlen::devserver::DevServer server;
    server.start();
    {
        // The project of the child processes (tests/DideDor/persistence_child.cpp); written as two
        // files of one batch each, and never sent from here.
        DideDorConfig config("persistence-project");
        config.flushAt = 1000;
        const auto storage = DideDorStorage::open(config);
        DideDorQueue<DideDorEvent> writer(config, *storage, nullptr,
                                          eventsEndpoint(std::make_shared<testing::RecordingApi>()));
        for (int index = 0; index < 100; ++index) {
            writer.add(DideDorEvent("shared-" + std::to_string(index), "distinct", nlohmann::json::object(),
                                    std::chrono::system_clock::now(),
                                    TimeBasedEpochGenerator::shared().v7()));
        }
        writer.waitUntilDone();
        writer.stop();
    }
    testing::Child first({"share", server.baseUrl()}, false, true);
    testing::Child second({"share", server.baseUrl()}, false, true);
    ASSERT_EQ(first.readLine(), "ready");
    ASSERT_EQ(second.readLine(), "ready");
    const auto flush = [](testing::Child& child) {
        EXPECT_TRUE(child.writeLine("flush"));
        return child.readLine().value_or("gone");
    };

    fileSystem.remount(MS_RDONLY);
    EXPECT_EQ(flush(first), "sent 50");
    EXPECT_EQ(flush(second), "sent 0") << "the batch the first process delivered went again";
    fileSystem.remount(0);
    EXPECT_EQ(flush(first), "sent 50");
    EXPECT_EQ(flush(second), "sent 0");

    std::map<std::string, int> arrivals;
    for (const nlohmann::json& event : server.control().analytics().batchEvents()) {
        ++arrivals[event.value("event", "")];
    }
    EXPECT_EQ(arrivals.size(), 100u);
    for (const auto& [name, times] : arrivals) {
        EXPECT_EQ(times, 1) << name;
    }
}

std::string nameOf(const ::testing::TestParamInfo<Fault>& info) {
    return info.param.name;
}

INSTANTIATE_TEST_SUITE_P(Faults, QueueFaultTest, ::testing::ValuesIn(kFaults), nameOf);
// The faults under which writes fail: no descriptors, a full disk, a read-only file system.
INSTANTIATE_TEST_SUITE_P(Faults, QueueClosedDuringWriteFaultTest,
                         ::testing::Values(kFaults[0], kFaults[1], kFaults[2]), nameOf);
// The write faults that none of the SDK's own doings lifts meanwhile, as the end of one of its
// connections would give descriptors back: a full disk and a read-only file system.
INSTANTIATE_TEST_SUITE_P(Faults, SdkClosedDuringWriteFaultTest, ::testing::Values(kFaults[1], kFaults[2]),
                         nameOf);
// The faults under which a file cannot be deleted either: no descriptors (for a deletion that
// needs one) and a read-only file system.
// The fault that a delivered batch lifts itself: a full disk.
INSTANTIATE_TEST_SUITE_P(Faults, QueueDeliveryMakesRoomTest, ::testing::Values(kFaults[1]), nameOf);
INSTANTIATE_TEST_SUITE_P(Faults, QueueDeletionFaultTest, ::testing::Values(kFaults[0], kFaults[2]), nameOf);

}  // namespace
}  // namespace didedor
