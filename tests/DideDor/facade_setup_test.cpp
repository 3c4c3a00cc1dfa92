// What set-up adds to the components the other facade tests use: the bootstrap identity of a
// later launch, the start notification, the host's reachability, and the replay queue it builds,
// flushes and leaves on close.
#include <gtest/gtest.h>

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "DideDor/core/executor.h"
#include "DideDor/core/notification_center.h"
#include "DideDor/core/storage.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/libcurl_library.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

using FacadeSetupTest = FacadeTest;

// The expected log lines are searched for as literal text, so a changed wording in the SDK fails
// the cases that expect them.
constexpr char kDiffersLine[] =
    "[DideDor] Bootstrap distinctId differs from an already-identified user. The existing identity is "
    "preserved. Call reset() before reinitializing to switch users.";
constexpr char kOptOutLine[] = "[DideDor] DideDor is in OptOut state.";

// Each case is two launches on one token. The first instance leaves an anonymous, identified or
// opted-out state in storage and closes; the second is set up with an identified bootstrap id, and
// its identity, events and log lines are compared with the table.
TEST_F(FacadeSetupTest, AnIdentifiedBootstrapIdOfALaterLaunchNeverReplacesAnotherKnownUser) {
    enum class Earlier { anonymous, identified, optedOut };
    struct Case {
        const char* name;
        Earlier earlier;
        // Empty: the earlier launch's anonymous id.
        std::string bootstrapId;
        DideDorPersonProfiles profiles;
        // Empty: the earlier launch's anonymous id.
        std::string expectedDistinctId;
        bool expectedIdentified;
        std::vector<std::string> expectedEvents;
        std::optional<std::string> expectedLine;
    };
    const auto identifiedOnly = DideDorPersonProfiles::identifiedOnly;
    // Taking the stored id only sets the identified flag: the distinct id does not change, so no
    // $identify is expected. A new user changes it and gives one. After an opt-out the id is still
    // taken, but silently, and with profiles never it is not taken at all.
    const std::vector<Case> cases = {
        {"blank", Earlier::anonymous, " \t\n", identifiedOnly, "", false, {}, std::nullopt},
        {"the stored id", Earlier::anonymous, "", identifiedOnly, "", true, {}, std::nullopt},
        {"a new user",
         Earlier::anonymous,
         "boot-user",
         identifiedOnly,
         "boot-user",
         true,
         {"$identify"},
         std::nullopt},
        {"another known user",
         Earlier::identified,
         "boot-user",
         identifiedOnly,
         "earlier-user",
         true,
         {},
         kDiffersLine},
        {"opted out", Earlier::optedOut, "boot-user", identifiedOnly, "boot-user", true, {}, kOptOutLine},
        {"opted out, profiles never",
         Earlier::optedOut,
         "boot-user",
         DideDorPersonProfiles::never,
         "",
         false,
         {},
         kOptOutLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A token for each case, bootstrap-0, bootstrap-1 and so on, so that no case starts from
        // the identity another one stored.
        const std::string token = std::string("bootstrap-") + std::to_string(&c - cases.data());

        auto earlier = DideDorSDK::with(makeConfig(token), apiFactory());
        // Read before identify(), since several cases expect the later launch to be back at this
        // id.
        const std::string anonymousId = earlier->getAnonymousId();
        if (c.earlier == Earlier::identified) {
            earlier->identify("earlier-user");
        } else if (c.earlier == Earlier::optedOut) {
            earlier->optOut();
        }
        earlier->close();

        auto config = makeConfig(token);
        config->debug = true;
        config->personProfiles = c.profiles;
        DideDorBootstrapConfig bootstrap;
        bootstrap.distinctId = c.bootstrapId.empty() ? anonymousId : c.bootstrapId;
        bootstrap.isIdentifiedId = true;
        config->bootstrap = bootstrap;
        // Made without with(), which would set it up at once: the $identify of a new user is
        // captured inside setup(), so the subscription has to exist before that call.
        const auto later = std::make_shared<DideDorSDK>();
        const Recorder<std::string> events;
        const auto capturedToken = later->onEventCaptured.subscribe(
            [events](const DideDorEvent& event) { events.add(event.event); });
        ::testing::internal::CaptureStderr();
        later->setup(config, apiFactory());
        // The debug log is switched by a free function, not for one instance, so what
        // config->debug turned on is turned off again before the next case.
        setDebugLogEnabled(false);
        const std::string lines = ::testing::internal::GetCapturedStderr();

        EXPECT_EQ(later->getDistinctId(), c.expectedDistinctId.empty() ? anonymousId : c.expectedDistinctId);
        EXPECT_EQ(config->storageManager->isIdentified(), c.expectedIdentified);
        EXPECT_EQ(events.values(), c.expectedEvents);
        // Both lines are looked for in every case, so a case that expects one also proves the
        // other absent, and a case with no expected line proves that neither was written.
        for (const char* line : {kDiffersLine, kOptOutLine}) {
            EXPECT_EQ(lines.find(line) != std::string::npos, c.expectedLine == line) << line;
        }
        later->close();
    }
}

// A bootstrap id that is not UTF-8, or too long for its file to be read back, could not be stored:
// taken as the identity, it would be lost at the next launch while the identified flag stayed. It
// is ignored with a line, anonymous or not.
TEST_F(FacadeSetupTest, ABootstrapIdThatCannotBeStoredIsIgnoredWithALine) {
    constexpr size_t kFileLimit = 4096;
    // The byte 0xff occurs nowhere in valid UTF-8. The second id alone fills the 4096 bytes, so
    // its file, with the JSON around it, is over the limit.
    const std::pair<const char*, std::string> ids[] = {{"not UTF-8", "boot\xff"},
                                                       {"too long", std::string(kFileLimit, 'b')}};
    for (const auto& [kind, id] : ids) {
        for (const bool identified : {false, true}) {
            SCOPED_TRACE(std::string(kind) + (identified ? ", identified" : ", anonymous"));
            // The ids are 5 and 4096 bytes long, so the size and the flag together give four
            // different tokens and four separate stores.
            const std::string token = std::string(kToken) + (identified ? "-identified-" : "-anonymous-") +
                                      std::to_string(id.size());
            // Both launches need the same token and file limit, but only the first gets a
            // bootstrap, so each starts from a fresh config.
            const auto configured = [&] {
                auto config = makeConfig(token);
                config->maxStoredFileBytesForTesting = kFileLimit;
                return config;
            };
            auto config = configured();
            config->debug = true;
            config->bootstrap = DideDorBootstrapConfig{id, identified, std::nullopt, std::nullopt};
            const auto sdk = std::make_shared<DideDorSDK>();
            ::testing::internal::CaptureStderr();
            sdk->setup(config, apiFactory());
            const std::string lines = ::testing::internal::GetCapturedStderr();
            const std::string distinctId = sdk->getDistinctId();
            EXPECT_NE(distinctId, id);
            // The flag is ignored together with the id: an identified bootstrap must not leave a
            // generated id marked as identified.
            EXPECT_FALSE(config->storageManager->isIdentified());
            EXPECT_NE(
                lines.find("[DideDor] DideDorConfig.bootstrap.distinctId cannot be stored (not valid UTF-8, "
                           "or too long); the bootstrap identity is ignored."),
                std::string::npos)
                << lines;
            sdk->close();

            const auto later = configured();
            // This config has no bootstrap, so the identity can only come from what the first
            // launch stored.
            sdk->setup(later, apiFactory());
            EXPECT_EQ(sdk->getDistinctId(), distinctId) << "the identity the files tell";
            EXPECT_FALSE(later->storageManager->isIdentified());
            sdk->close();
        }
    }
}

// A bootstrap id whose file would be just as large as reads accept when stored as the distinct id
// is one byte over when stored as the anonymous id: whichever way it is taken, the identity of the
// first launch is the one the next launch reads back.
TEST_F(FacadeSetupTest, ABootstrapIdRightAtTheFileLimitIsTheIdentityOfTheNextLaunchToo) {
    constexpr size_t kFileLimit = 4096;
    // The JSON around an empty value, measured rather than written out. A key of 10 letters would
    // give 17 bytes, leaving 4079 for the id and a file of exactly 4096.
    const std::string wrapping = nlohmann::json{{std::string(rawValue(StorageKey::distinctId)), ""}}.dump();
    const std::string id(kFileLimit - wrapping.size(), 'b');
    for (const bool identified : {false, true}) {
        SCOPED_TRACE(identified ? "identified" : "anonymous");
        const std::string token =
            std::string(kToken) + (identified ? "-at-limit-identified" : "-at-limit-anonymous");
        const auto configured = [&] {
            auto config = makeConfig(token);
            config->maxStoredFileBytesForTesting = kFileLimit;
            return config;
        };
        auto config = configured();
        config->bootstrap = DideDorBootstrapConfig{id, identified, std::nullopt, std::nullopt};
        const auto sdk = std::make_shared<DideDorSDK>();
        sdk->setup(config, apiFactory());
        // Whether the bootstrap id was taken is not checked. The rule is only that the next launch
        // reads back the same id and flag that this one reported.
        const std::string distinctId = sdk->getDistinctId();
        const bool wasIdentified = config->storageManager->isIdentified();
        sdk->close();

        const auto later = configured();
        sdk->setup(later, apiFactory());
        // Compared inside EXPECT_TRUE, so a failure does not print two ids of about 4 KB each.
        EXPECT_TRUE(sdk->getDistinctId() == distinctId) << "the identity of the first launch";
        EXPECT_EQ(later->storageManager->isIdentified(), wasIdentified);
        sdk->close();
    }
}

// Collects what is posted to the SDK's main queue until the test runs it.
class HeldMainQueue {
public:
    // The installed function holds its own share of the tasks instead of a pointer to this object,
    // so a copy of it that is still in use elsewhere never reaches a destroyed member.
    HeldMainQueue() {
        DideDorMainQueue::shared().install([tasks = tasks_](std::function<void()> task) {
            std::lock_guard lock(tasks->lock);
            tasks->waiting.push_back(std::move(task));
        });
    }
    // Uninstalling comes first: a task posted between a last run and the uninstall would otherwise
    // stay in the deque and never run.
    ~HeldMainQueue() {
        DideDorMainQueue::shared().install(nullptr);
        runAll();
    }
    // A copy's destructor would uninstall the queue while the original still relies on it.
    HeldMainQueue(const HeldMainQueue&) = delete;
    HeldMainQueue& operator=(const HeldMainQueue&) = delete;

    // Runs what waits, and what that posts in turn.
    void runAll() {
        // next() has released the lock by the time the task runs, so a task may post another one
        // without deadlocking on the mutex. The loop ends when a look finds nothing waiting.
        while (auto task = next()) {
            (*task)();
        }
    }

private:
    // Tasks may be posted from other threads than the one that runs them, so the deque is touched
    // only under the lock.
    struct Tasks {
        std::mutex lock;
        std::deque<std::function<void()>> waiting;
    };
    // Hands out the oldest task first, keeping the order of posting, and gives nullopt when none
    // waits.
    std::optional<std::function<void()>> next() {
        std::lock_guard lock(tasks_->lock);
        if (tasks_->waiting.empty()) {
            return std::nullopt;
        }
        auto task = std::move(tasks_->waiting.front());
        tasks_->waiting.pop_front();
        return task;
    }

    const std::shared_ptr<Tasks> tasks_ = std::make_shared<Tasks>();
};

// The held queue makes the moment of delivery visible: the count may change only during runAll(),
// and only for a set-up that was completed.
TEST_F(FacadeSetupTest, EachCompletedSetUpPostsOneStartNotificationOnTheMainQueueAfterItReturned) {
    int started = 0;
    const auto observer = DideDorNotificationCenter::defaultCenter().addObserver(
        std::string(kDidStartNotification), [&started](const DideDorNotification&) { ++started; });
    // Declared after the counter and the observer, so it is destroyed before them, and a task its
    // destructor still runs finds both alive.
    HeldMainQueue mainQueue;
    const auto sdk = std::make_shared<DideDorSDK>();

    sdk->setup(makeConfig(), apiFactory());
    EXPECT_EQ(started, 0) << "told on the main queue, not inside setup()";
    mainQueue.runAll();
    EXPECT_EQ(started, 1);

    // Two refusals follow: a set-up of an instance that is already set up, and one with an empty
    // token. The close() between them leaves the token as the only reason for the second.
    sdk->setup(makeConfig(), apiFactory());
    sdk->close();
    sdk->setup(makeConfig(""), apiFactory());
    mainQueue.runAll();
    EXPECT_EQ(started, 1) << "a refused set-up starts nothing";

    sdk->setup(makeConfig(), apiFactory());
    mainQueue.runAll();
    EXPECT_EQ(started, 2) << "set up again after close()";
    sdk->close();
}

// On a machine without libcurl set-up refuses like any other refused set-up. In a fresh copy of
// this program (the "threadsafe" style executes it anew), since libcurl is opened once a process.
TEST_F(FacadeSetupTest, WithoutLibcurlSetUpRefusesSaysWhyAndLaterCallsDoNothing) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The statement runs in a child process whose recorder the test cannot read, so the exit code
    // carries the result: 0 only if the SDK is disabled and nothing was captured. The last
    // argument is a pattern for the child's stderr, hence the escaped brackets.
    EXPECT_EXIT(
        {
            setLibcurlSoname("/nonexistent/libcurl.so.4");
            const auto sdk = std::make_shared<DideDorSDK>();
            recordCaptures(*sdk);
            auto config = makeConfig();
            config->debug = true;
            sdk->setup(config, apiFactory());
            sdk->capture("after a refused set-up");
            std::exit(sdk->isEnabled() || !captured.values().empty() ? 1 : 0);
        },
        ::testing::ExitedWithCode(0),
        "\\[DideDor\\] DideDor SDK will be disabled because it cannot send without libcurl: cannot "
        "open /nonexistent/libcurl.so.4");
}

// The fallback is kept, but the host application hears where its events go instead.
TEST_F(FacadeSetupTest, AHostThatCannotBeReadGivesWayToTheDefaultHostWithAWarningAtSetUp) {
    // The address is the double's own, so the missing scheme is all that keeps it from being read
    // as a URL.
    const std::string withoutScheme = "127.0.0.1:" + std::to_string(server.port());
    // The leading space must be trimmed before the host is reported: the expected warning has the
    // address directly after the quote.
    const auto config = std::make_shared<DideDorConfig>(kToken, " " + withoutScheme);
    // Nothing may go to the default host itself.
    config->disableRemoteConfigForTesting = true;
    config->preloadFeatureFlags = false;
    config->disableReachabilityForTesting = true;
    config->disableQueueTimerForTesting = true;
    config->debug = true;
    const auto sdk = std::make_shared<DideDorSDK>();
    ::testing::internal::CaptureStderr();
    sdk->setup(config, apiFactory());
    const std::string lines = ::testing::internal::GetCapturedStderr();
    sdk->close();

    EXPECT_EQ(config->host(), DideDorConfig::defaultHost);
    EXPECT_NE(lines.find("[DideDor] Warning: the host \"" + withoutScheme +
                         "\" cannot be read as a URL; events go to the default host " +
                         std::string(DideDorConfig::defaultHost) + " instead."),
              std::string::npos)
        << lines;
}

// The double listens on the loopback address, to which there is always a route.
TEST_F(FacadeSetupTest, WithTheHostWatchedEventsSayTheNetworkIsThereAndStillArrive) {
    auto config = makeConfig();
    config->disableReachabilityForTesting = false;
    auto sdk = DideDorSDK::with(config, apiFactory());
    sdk->capture("app_opened");
    sdk->flush();
    // Waits for the answer before closing, because close() sends nothing and the upload runs on
    // another thread.
    answers->waitFor(1);
    sdk->close();

    const auto events = server.control().analytics().batchEvents();
    ASSERT_EQ(events.size(), 1u);
    // A host that can be reached counts as wifi here, even over loopback, and never as cellular at
    // the same time.
    EXPECT_EQ(events[0]["properties"]["$network_wifi"], true);
    EXPECT_EQ(events[0]["properties"]["$network_cellular"], false);
}

// Used by before-send to turn a replay event into one that belongs to no session.
DideDorEvent snapshotWithoutSession(DideDorEvent event) {
    event.properties.erase("$session_id");
    return event;
}

// Three replay events start out with the same name and before-send decides their fate: the first
// is left alone and goes to the replay endpoint, the second loses its session and is dropped, the
// third is renamed and goes with the ordinary batch.
TEST_F(FacadeSetupTest, ReplayEventsOfASessionGoToTheReplayEndpointAndOthersNowhere) {
    auto config = makeConfig();
    config->beforeSend->set({[](DideDorEvent event) -> std::optional<DideDorEvent> {
        // The default lets an event without a mark, such as the first one, pass both comparisons
        // instead of throwing.
        if (event.properties.value("mark", "") == "no-session") {
            return snapshotWithoutSession(std::move(event));
        }
        if (event.properties.value("mark", "") == "renamed") {
            event.event = "replay_renamed";
        }
        return event;
    }});
    auto sdk = DideDorSDK::with(config, apiFactory());
    recordCaptures(*sdk);
    // The explicit array gives a list holding one object, [{"type": 2}], where bare braces could
    // be read as an object.
    const nlohmann::json frames = {{"$snapshot_data", nlohmann::json::array({{{"type", 2}}})}};

    sdk->capture("$snapshot", frames);
    sdk->capture("$snapshot", {{"mark", "no-session"}});
    sdk->capture("$snapshot", {{"mark", "renamed"}});
    EXPECT_EQ(captured.values().size(), 2u) << "a replay event without a session is not captured";
    sdk->flush();
    // Two endpoints mean two uploads, and they may be answered in either order, so both are
    // awaited before the double is asked what arrived.
    for (const DideDorUploadInfo& answer : answers->waitFor(2)) {
        ASSERT_EQ(answer.statusCode, 200) << "an upload failed: what arrived says nothing of the routing";
    }

    const auto snapshots = server.control().analytics().uploads("snapshot");
    ASSERT_EQ(snapshots.size(), 1u);
    ASSERT_EQ(snapshots[0].body.size(), 1u);
    // A replay upload is a bare array of events, unlike a batch, which holds them under a key.
    const nlohmann::json& replay = snapshots[0].body[0];
    EXPECT_EQ(replay["event"], "$snapshot");
    EXPECT_EQ(replay["properties"]["$snapshot_data"], frames["$snapshot_data"]);
    // The fallback makes a missing session fail the comparison instead of reading an empty
    // optional.
    EXPECT_EQ(replay["properties"]["$session_id"], sdk->getSessionId().value_or("none"));
    const auto batch = server.control().analytics().batchEvents();
    ASSERT_EQ(batch.size(), 1u) << "routing reads the name before-send gave back";
    EXPECT_EQ(batch[0]["event"], "replay_renamed");
    sdk->close();
}

TEST_F(FacadeSetupTest, CloseLeavesTheReplayQueuesFilesForTheNextSetUpToSend) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    // A second config with the same token leads to the same folders, which lets the test look at
    // the SDK's files from outside.
    const auto storage = DideDorStorage::open(*makeConfig());
    EXPECT_TRUE(std::filesystem::is_directory(storage->url(StorageKey::replayBufferQueue)));
    sdk->capture("$snapshot", {{"$snapshot_data", nlohmann::json::array()}});
    sdk->close();

    const auto replayFolder = storage->url(StorageKey::replayQeueue);
    // Checked straight after close() with no waiting, so the event has to be on disk by the time
    // close() returns.
    EXPECT_FALSE(std::filesystem::is_empty(replayFolder)) << "close() does not flush";
    EXPECT_TRUE(server.control().analytics().uploads("snapshot").empty());

    // The same token finds the same folder again. Nothing is captured after this, so the single
    // upload can only be the event left from before.
    sdk->setup(makeConfig(), apiFactory());
    sdk->flush();
    answers->waitFor(1);
    EXPECT_EQ(server.control().analytics().uploads("snapshot").size(), 1u);
    sdk->close();
}

}  // namespace
}  // namespace didedor::testing
