// A separate process for the persistence tests. "identity" prints the anonymous and device ids,
// "identity-on-cue" the same once a line comes on its standard input (see awaitCue());
// "churn <fd>" adds queue records and rewrites key files until it is killed, writing the content
// of every record that the queue has written to the descriptor <fd>; "upload <host> <fd>" queues
// 1,000 events for <host>, writes "queued <uuid>" for each once all are on disk and "answered"
// after each upload the host answered, and waits to be killed; "lifecycle <host> <version>
// <build>" runs as that version of the application with lifecycle capture on (see lifecycle());
// "logs <host> <fd>" sets the SDK up for <host>, writes 30 warnings through its logger, writes
// "captured" once all are on disk and waits to be killed before anything was sent; "share <host>
// <fd>" sets an event queue up on the folder the others use, writes "ready", then for each line
// "flush" on its standard input flushes once and writes "sent <n>", n being the events the host
// accepted (0 when nothing went), once the queue has dealt with the answer; "install-check
// <version> <build>" waits for its cue too, then runs the install or update check as that
// version of the application and writes the event's name, or "none".
#include <sys/inotify.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <limits>
#include <string>
#include <string_view>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/core/time_based_epoch_generator.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/integrations/app_version_store.h"
#include "DideDor/logs/logger.h"
#include "DideDor/platform/temporary_files.h"
#include "DideDor/transport/api.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/queue_endpoint.h"
#include "DideDor/transport/queue_endpoints.h"
#include "DideDor/transport/queue_file_format.h"
#include "DideDor/transport/upload_queue.h"
#include "DideDor/transport/upload_queue_engine.h"
#include "tests/DideDor/hang_limit.h"
#include "tests/DideDor/temp_data_home.h"

using namespace didedor;

namespace {

constexpr char kProject[] = "persistence-project";

int printIdentity(DideDorStorageManager& identity) {
    const std::string line = identity.getAnonymousId() + " " + identity.getDeviceId() + "\n";
    return std::fputs(line.c_str(), stdout) >= 0 ? 0 : 1;
}

// Adds go through the upload queue, whose worker writes them in batches; a record is
// acknowledged once the worker has written the batch that holds it.
int churn(DideDorStorageManager& identity, int ackFd) {
    const auto& storage = identity.storage();
    identity.getDeviceId();
    storage->setJSON(StorageKey::optOut, true);
    UploadQueueSettings settings{
        storage->url(StorageKey::queue),
        {},
        "churn",
        {50, std::numeric_limits<int64_t>::max()},
        std::numeric_limits<int64_t>::max(),
        std::numeric_limits<int64_t>::max(),
        3600,
        0,
        0,
        false,
        isRetriableEventStatus,
        [](const std::vector<std::string>&, UploadQueueSettings::Completion) { return size_t{0}; }};
    const auto queue = UploadQueueEngine::create(std::move(settings), nullptr);
    const std::string padding(512, 'p');
    for (long index = 0;; index += 3) {
        std::string acknowledgements;
        for (long record = index; record < index + 3; ++record) {
            const std::string text = "record-" + std::to_string(::getpid()) + "-" + std::to_string(record);
            queue->add([text] { return std::optional<EncodedRecord>({text, ""}); }, text.size());
            acknowledgements += text + "\n";
        }
        queue->waitUntilDone();
        if (::write(ackFd, acknowledgements.data(), acknowledgements.size()) !=
            static_cast<ssize_t>(acknowledgements.size())) {
            return 1;
        }
        storage->setJSON(StorageKey::distinctId, "user-" + std::to_string(index));
        storage->setJSON(StorageKey::registerProperties, {{"index", index}, {"padding", padding}});
    }
}

// The silence clock of the child's clients stands still: a busy machine that keeps the double or
// the client from running must not make an answer time out.
std::chrono::steady_clock::time_point standingClock() {
    return {};
}

// One write per line, so that lines written from two threads never interleave.
bool writeLine(int fd, const std::string& text) {
    const std::string line = text + "\n";
    return ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
}

// The real client, which also reports each answered upload.
class ReportingApi : public DideDorApi {
public:
    ReportingApi(std::shared_ptr<DideDorConfig> config, int fd)
        : DideDorApi(std::move(config), 10, standingClock), fd_(fd) {}

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        DideDorApi::batch(events, [fd = fd_, completion = std::move(completion)](DideDorUploadInfo info) {
            completion(std::move(info));
            writeLine(fd, "answered");
        });
    }

private:
    const int fd_;
};

int upload(const DideDorStorage& storage, const std::string& host, int fd) {
    const auto config = std::make_shared<DideDorConfig>(kProject, host);
    config->flushAt = 50;
    config->flushIntervalSeconds = 3600;
    DideDorQueue<DideDorEvent> queue(*config, storage, nullptr,
                                     eventsEndpoint(std::make_shared<ReportingApi>(config, fd)));
    std::vector<std::string> uuids;
    for (int index = 0; index < 1000; ++index) {
        DideDorEvent event("killed-" + std::to_string(index), "child", nlohmann::json::object(),
                           std::chrono::system_clock::now(), TimeBasedEpochGenerator::shared().v7());
        uuids.push_back(event.uuid.toString());
        queue.add(event);
    }
    queue.waitUntilDone();
    for (const std::string& uuid : uuids) {
        if (!writeLine(fd, "queued " + uuid)) {
            return 1;
        }
    }
    for (;;) {
        ::pause();
    }
}

// How many captured events the host has accepted, and how many uploads were asked for and answered.
struct Delivery {
    std::mutex lock;
    std::condition_variable changed;
    size_t captured = 0;
    size_t accepted = 0;
    size_t uploads = 0;
    size_t answered = 0;
};

class DeliveringApi : public DideDorApi {
public:
    DeliveringApi(std::shared_ptr<DideDorConfig> config, std::shared_ptr<Delivery> delivery)
        : DideDorApi(std::move(config), 10, standingClock), delivery_(std::move(delivery)) {}

    void batch(const std::vector<DideDorEvent>& events, UploadCompletion completion) override {
        {
            std::lock_guard lock(delivery_->lock);
            ++delivery_->uploads;
        }
        DideDorApi::batch(events, [delivery = delivery_, count = events.size(),
                                   completion = std::move(completion)](DideDorUploadInfo info) {
            const bool accepted = info.statusCode == 200;
            completion(std::move(info));
            std::lock_guard lock(delivery->lock);
            delivery->accepted += accepted ? count : 0;
            ++delivery->answered;
            delivery->changed.notify_all();
        });
    }

private:
    const std::shared_ptr<Delivery> delivery_;
};

int share(const DideDorStorage& storage, const std::string& host, int fd) {
    const auto config = std::make_shared<DideDorConfig>(kProject, host);
    config->flushAt = 1000;
    config->flushIntervalSeconds = 3600;
    const auto delivery = std::make_shared<Delivery>();
    DideDorQueue<DideDorEvent> queue(*config, storage, nullptr,
                                     eventsEndpoint(std::make_shared<DeliveringApi>(config, delivery)));
    if (!writeLine(fd, "ready")) {
        return 1;
    }
    for (std::string command; std::getline(std::cin, command) && command == "flush";) {
        size_t acceptedBefore = 0;
        {
            std::lock_guard lock(delivery->lock);
            acceptedBefore = delivery->accepted;
        }
        // An upload, if the flush makes one, is asked for on the worker before it is idle.
        queue.flush();
        queue.waitUntilDone();
        size_t sent = 0;
        {
            std::unique_lock lock(delivery->lock);
            delivery->changed.wait(lock, [&] { return delivery->answered == delivery->uploads; });
            sent = delivery->accepted - acceptedBefore;
        }
        // The answer was handed to the worker before it was counted: settled once it is idle.
        queue.waitUntilDone();
        if (!writeLine(fd, "sent " + std::to_string(sent))) {
            return 1;
        }
    }
    return 0;
}

// Launches, becomes active twice, resigns, becomes active and resigns again, then flushes until
// the host has accepted every captured event (exit status 0) or gives up once only a hang could
// have kept it.
int lifecycle(const std::string& host, const std::string& version, const std::string& build) {
    DideDorAppInfo info;
    info.identifier = didedor::testing::kTestAppIdentifier;
    info.shortVersion = version;
    info.build = build;
    setAppInfo(info);
    const auto config = std::make_shared<DideDorConfig>("lifecycle-project", host);
    config->disableReachabilityForTesting = true;
    config->disableQueueTimerForTesting = true;
    const auto delivery = std::make_shared<Delivery>();
    // The shared instance, as a host would use it: it is destroyed at exit, with its integrations
    // still installed. Counting starts before set-up, which already sends the install or update.
    const auto& sdk = DideDorSDK::shared();
    const auto token = sdk->onEventCaptured.subscribe([&delivery](const DideDorEvent&) {
        std::lock_guard lock(delivery->lock);
        ++delivery->captured;
    });
    sdk->setup(config, [delivery](std::shared_ptr<DideDorConfig> made) {
        return std::make_shared<DeliveringApi>(std::move(made), delivery);
    });
    auto& publisher = ApplicationLifecyclePublisher::shared();
    publisher.appDidFinishLaunching();
    publisher.appDidBecomeActive();
    publisher.appDidBecomeActive();
    publisher.appDidEnterBackground();
    publisher.appDidBecomeActive();
    publisher.appDidEnterBackground();
    // Flushed again now and then: events the lifecycle captures on the main queue may come later.
    for (const auto giveUpAt = std::chrono::steady_clock::now() + didedor::testing::kHangLimit;
         std::chrono::steady_clock::now() < giveUpAt;) {
        sdk->flush();
        std::unique_lock lock(delivery->lock);
        if (delivery->changed.wait_for(lock, std::chrono::milliseconds(200),
                                       [&] { return delivery->accepted >= delivery->captured; })) {
            return 0;
        }
    }
    return 1;
}

// The records in a queue folder, as its files' names announce them; writers' temporaries are not
// records yet.
size_t recordFiles(const std::filesystem::path& folder) {
    size_t count = 0;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
        const std::string name = entry.path().filename().string();
        count += isTemporaryFileName(name) ? 0 : recordCountInName(name);
    }
    return count;
}

// Returns once the folder holds `count` records, woken by the kernel as files appear. The watch
// is in place before the first count, so a file written in between still wakes the wait.
bool waitForRecordFiles(const std::filesystem::path& folder, size_t count) {
    const int watch = ::inotify_init1(IN_CLOEXEC);
    if (watch < 0 ||
        ::inotify_add_watch(watch, folder.c_str(), IN_CREATE | IN_MOVED_TO | IN_CLOSE_WRITE) < 0) {
        return false;
    }
    char events[4096];
    while (recordFiles(folder) < count) {
        if (::read(watch, events, sizeof events) <= 0) {
            ::close(watch);
            return false;
        }
    }
    ::close(watch);
    return true;
}

int captureLogs(const std::string& host, int fd) {
    constexpr int kLogs = 30;
    const auto config = std::make_shared<DideDorConfig>(kProject, host);
    config->logs->flushAt = 1000;
    config->disableReachabilityForTesting = true;
    config->disableQueueTimerForTesting = true;
    config->disableFlushOnBackgroundForTesting = true;
    const auto sdk = DideDorSDK::with(config);
    for (int index = 0; index < kLogs; ++index) {
        sdk->logger()->warn("killed-" + std::to_string(index));
    }
    // The queue's worker writes them meanwhile; the folder exists since set-up.
    const std::filesystem::path folder = DideDorStorage::open(*config)->url(StorageKey::logsQueue);
    if (!waitForRecordFiles(folder, kLogs) || !writeLine(fd, "captured")) {
        return 1;
    }
    for (;;) {
        ::pause();
    }
}

// Writes "ready" and waits for a line on standard input, so that copies started one after the
// other go on together.
bool awaitCue() {
    std::string cue;
    return std::puts("ready") >= 0 && std::fflush(stdout) == 0 && std::getline(std::cin, cue);
}

int checkInstall(const std::string& version, const std::string& build) {
    if (!awaitCue()) {
        return 1;
    }
    const auto event = checkInstallOrUpdate(DideDorAppVersionStore(), {version, build});
    return std::puts(event ? event->name.c_str() : "none") >= 0 ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string_view mode = argc > 1 ? argv[1] : "";
    if (mode == "lifecycle" && argc > 4) {
        return lifecycle(argv[2], argv[3], argv[4]);
    }
    DideDorAppInfo info;
    info.identifier = didedor::testing::kTestAppIdentifier;
    setAppInfo(info);
    const DideDorConfig config(kProject);
    DideDorStorageManager identity(DideDorStorage::open(config), config);
    if (mode == "install-check" && argc > 3) {
        return checkInstall(argv[2], argv[3]);
    }
    if (mode == "identity") {
        return printIdentity(identity);
    }
    if (mode == "identity-on-cue") {
        return awaitCue() ? printIdentity(identity) : 1;
    }
    if (mode == "churn" && argc > 2) {
        return churn(identity, std::atoi(argv[2]));
    }
    if (mode == "upload" && argc > 3) {
        return upload(*identity.storage(), argv[2], std::atoi(argv[3]));
    }
    if (mode == "logs" && argc > 3) {
        return captureLogs(argv[2], std::atoi(argv[3]));
    }
    if (mode == "share" && argc > 3) {
        return share(*identity.storage(), argv[2], std::atoi(argv[3]));
    }
    std::fputs(
        "usage: persistence_child identity | identity-on-cue | churn <fd> | upload <host> <fd> | lifecycle "
        "<host> <version> "
        "<build> | logs <host> <fd> | share <host> <fd> | install-check <version> <build>\n",
        stderr);
    return 2;
}
