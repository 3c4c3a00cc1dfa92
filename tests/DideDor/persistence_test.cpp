#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <set>
#include <sstream>

#include "DideDor/core/storage_manager.h"
#include "DideDor/platform/files.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/file_backed_queue.h"
#include "tests/DideDor/temp_data_home.h"

extern char** environ;

namespace didedor {
namespace {

namespace fs = std::filesystem;

constexpr char kProject[] = "persistence-project";

// The child's end of a pipe, and reading whole lines from the parent's end.
class Child {
public:
    Child(const std::vector<std::string>& arguments, bool pipeToStdout) {
        int fds[2];
        EXPECT_EQ(::pipe(fds), 0);
        std::vector<std::string> all = {DIDEDOR_PERSISTENCE_CHILD};
        all.insert(all.end(), arguments.begin(), arguments.end());
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addclose(&actions, fds[0]);
        if (pipeToStdout) {
            posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
        } else {
            all.push_back(std::to_string(fds[1]));
        }
        std::vector<char*> argv;
        for (auto& argument : all) {
            argv.push_back(argument.data());
        }
        argv.push_back(nullptr);
        // posix_spawn does not copy this process's (sanitiser-sized) memory map as fork would.
        EXPECT_EQ(posix_spawn(&pid_, argv[0], &actions, nullptr, argv.data(), environ), 0);
        posix_spawn_file_actions_destroy(&actions);
        ::close(fds[1]);
        readFd_ = fds[0];
    }
    ~Child() {
        if (readFd_ >= 0) {
            ::close(readFd_);
        }
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }

    // The next line, or nothing at the end of the stream.
    std::optional<std::string> readLine() {
        for (;;) {
            if (const auto end = buffer_.find('\n'); end != std::string::npos) {
                std::string line = buffer_.substr(0, end);
                buffer_.erase(0, end + 1);
                return line;
            }
            char chunk[4096];
            const ssize_t count = ::read(readFd_, chunk, sizeof chunk);
            if (count <= 0) {
                return std::nullopt;
            }
            buffer_.append(chunk, static_cast<size_t>(count));
        }
    }

    void killNow() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }

    int wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }

private:
    pid_t pid_ = -1;
    int readFd_ = -1;
    std::string buffer_;
};

std::string fileText(const fs::path& file) {
    std::string bytes;
    readWholeFile(file, bytes);
    return bytes;
}

TEST(Persistence, TwoRunsShareTheSameStoredIdentity) {
    testing::TempDataHome home;
    std::vector<std::string> lines;
    for (int run = 0; run < 2; ++run) {
        Child child({"identity"}, true);
        lines.push_back(child.readLine().value_or(""));
        EXPECT_EQ(child.wait(), 0);
    }
    EXPECT_EQ(lines[0], lines[1]);
    std::istringstream words(lines[0]);
    std::string anonymousId, deviceId;
    words >> anonymousId >> deviceId;
    const auto uuid = DideDorUuid::parse(anonymousId);
    ASSERT_TRUE(uuid) << lines[0];
    EXPECT_EQ(uuid->toString(), anonymousId) << "lower case";
    EXPECT_EQ(uuid->bytes[6] >> 4, 7);
    EXPECT_EQ(deviceId, anonymousId);
    const fs::path folder = home.base() / kProject;
    EXPECT_EQ(fileText(folder / "didedor.anonymousId"),
              R"({"didedor.anonymousId":")" + anonymousId + R"("})");
    EXPECT_EQ(fileText(folder / "didedor.deviceId"), R"({"didedor.deviceId":")" + deviceId + R"("})");
}

TEST(Persistence, KillsAtRandomMomentsLoseNoAcknowledgedRecordAndTearNoKeyFile) {
    testing::TempDataHome home;
    const unsigned seed = std::random_device()();
    SCOPED_TRACE("seed " + std::to_string(seed));
    std::mt19937 random(seed);
    std::uniform_int_distribution<int> acksBeforeKill(1, 12);
    std::set<std::string> acknowledged;
    std::optional<std::string> firstAnonymousId;
    const DideDorConfig config(kProject);

    for (int run = 0; run < 50; ++run) {
        SCOPED_TRACE("run " + std::to_string(run));
        {
            Child child({"churn"}, false);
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
        for (const auto& entry : fs::directory_iterator(storage->appFolderUrl())) {
            EXPECT_FALSE(isTemporaryFileName(entry.path().filename().string())) << entry.path();
        }
        EXPECT_EQ(storage->getBool(StorageKey::optOut), true);
        const auto anonymousId = storage->getString(StorageKey::anonymousId);
        ASSERT_TRUE(anonymousId);
        if (!firstAnonymousId) {
            firstAnonymousId = anonymousId;
        }
        EXPECT_EQ(anonymousId, firstAnonymousId) << "identity was never reset";
        EXPECT_EQ(storage->getString(StorageKey::deviceId), firstAnonymousId);
        for (StorageKey key : {StorageKey::distinctId, StorageKey::registerProperties}) {
            if (fs::exists(storage->url(key))) {
                EXPECT_TRUE(storage->getJSON(key)) << caseName(key) << " is torn";
            }
        }

        DideDorFileBackedQueue queue(storage->url(StorageKey::queue));
        queue.setup();
        const auto records = queue.peek(SIZE_MAX);
        EXPECT_EQ(records.size(), queue.depth()) << "no record was unreadable";
        std::set<std::string> stored;
        for (const QueuedRecord& record : records) {
            stored.insert(record.bytes);
        }
        for (const std::string& record : acknowledged) {
            ASSERT_TRUE(stored.count(record)) << record << " was acknowledged but is missing";
        }
    }
}

}  // namespace
}  // namespace didedor
