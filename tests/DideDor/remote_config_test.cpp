// The remote configuration and flag loading of DideDorRemoteConfig, over real sockets.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <thread>

#include "DideDor/core/notification_center.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/feature_flag_properties.h"
#include "tests/DideDor/remote_config_test_support.h"

namespace didedor::testing {
namespace {

// The name of the notification that goes out once flags are loaded. Observers have to subscribe
// under exactly this text, so the tests share one constant for registering and for checking what
// was posted.
const char kFlagsLoaded[] = "DideDorDidReceiveFeatureFlags";

// Without a main queue of the host's, listeners run on the SDK's main queue and the
// notification goes to its default centre.
TEST_F(RemoteConfigTest, ByDefaultListenersRunOnTheSdkMainQueueAndTheDefaultCentreIsTold) {
    server.control().analytics().setFlagsAnswer(
        {{"featureFlags", {{"beta", true}}}, {"featureFlagPayloads", nlohmann::json::object()}});
    // Captured by value in the posted task and still read here afterwards, so copies of an Awaited
    // refer to one shared result. The tests rely on this for each Awaited and Recorder they hand
    // to a lambda.
    const Awaited<std::thread::id> mainQueueThread;
    // A task on the SDK's main queue reports which thread that queue runs on. That gives the test
    // an independent thread id to compare the listener's and the observer's with.
    DideDorMainQueue::shared().post([mainQueueThread] { mainQueueThread.set(std::this_thread::get_id()); });
    const Recorder<std::thread::id> observed;
    // Registered before the component is created, so that a notification posted early in loading
    // is not missed. The token has to stay in scope, because dropping it ends the observation.
    const auto token = DideDorNotificationCenter::defaultCenter().addObserver(
        kFlagsLoaded, [observed](const DideDorNotification&) { observed.add(std::this_thread::get_id()); });

    const auto remoteConfig = DideDorRemoteConfig::create(
        config, storage, std::make_shared<DideDorApi>(config, 10, standingClock), nullptr, nullptr);
    const Recorder<std::thread::id> listeners;
    const auto listener = remoteConfig->onFeatureFlagsLoaded.subscribe(
        [listeners](std::optional<nlohmann::json>) { listeners.add(std::this_thread::get_id()); });
    // Asks for the flags and waits for the answer. By the time this returns a load has been
    // completed, though the listener may still be about to run, hence the waits below.
    reload(*remoteConfig);

    const auto mainThread = mainQueueThread.wait();
    ASSERT_TRUE(mainThread);
    EXPECT_EQ(listeners.waitFor(1).front(), *mainThread);
    EXPECT_EQ(observed.waitFor(1).front(), *mainThread);
}

TEST_F(RemoteConfigTest, TheRemoteConfigurationIsFetchedOncePerSetUpAndStored) {
    server.control().analytics().setRemoteConfig({{"hasFeatureFlags", true}, {"errorTracking", true}});
    const auto remoteConfig = makeRemoteConfig();
    notifications.waitFor(1);  // the preloaded flags
    // Both reloads come after the first notification, when the remote configuration has already
    // arrived. The count below therefore shows that reloading flags does not fetch the
    // configuration again.
    reload(*remoteConfig);
    reload(*remoteConfig);

    EXPECT_EQ(server.control().requests(remoteConfigPath()).size(), 1u);
    EXPECT_EQ(remoteConfig->remoteConfig(),
              (nlohmann::json{{"hasFeatureFlags", true}, {"errorTracking", true}}));
    // Compares the file with the value in memory, so a configuration that was kept in only one of
    // the two places fails here.
    EXPECT_EQ(storage->getJSON(StorageKey::remoteConfig), remoteConfig->remoteConfig());
    EXPECT_TRUE(remoteConfig->autoCaptureExceptions());
    EXPECT_EQ(notifications.values().front(), kFlagsLoaded);
}

TEST_F(RemoteConfigTest, WithoutFlagsInTheRemoteConfigurationTheCacheIsClearedAndBootstrapValuesApply) {
    // Left over from an earlier run and written before construction, so the component starts with
    // a cache that the configuration's answer has to clear.
    storage->setJSON(StorageKey::enabledFeatureFlags, {{"stale", true}});
    storage->setJSON(StorageKey::requestId, "old-request");
    storage->setJSON(StorageKey::evaluatedAt, 1700000000);
    config->bootstrap = DideDorBootstrapConfig{};
    config->bootstrap->featureFlags = nlohmann::json{{"beta", true}, {"color", "red"}};
    // The payload for "stale" has no flag beside it in the bootstrap flags above, so it must be
    // dropped. Two payloads go in and the one for "beta" comes out.
    config->bootstrap->featureFlagPayloads = nlohmann::json{{"beta", {{"max", 3}}}, {"stale", 1}};
    server.control().analytics().setRemoteConfig({{"hasFeatureFlags", false}});

    const auto remoteConfig = makeRemoteConfig();
    notifications.waitFor(2);  // bootstrap at construction, then after the remote configuration

    const nlohmann::json bootstrapped = {{"beta", true}, {"color", "red"}};
    EXPECT_EQ(remoteConfig->featureFlags(), bootstrapped);
    EXPECT_EQ(remoteConfig->featureFlagPayloads(), (nlohmann::json{{"beta", {{"max", 3}}}}));
    // The metadata belongs to the cleared answer. Checking for the files themselves, not for their
    // values, shows that they are removed and not just overwritten with something empty.
    EXPECT_FALSE(std::filesystem::exists(storage->url(StorageKey::requestId)));
    EXPECT_FALSE(std::filesystem::exists(storage->url(StorageKey::evaluatedAt)));
    EXPECT_TRUE(server.control().requests("/flags").empty());
    // Methods ending in Locked expect the caller to hold this lock. It is taken after the other
    // reads because it stays held to the end of the test, and none of those calls should run under
    // it.
    std::lock_guard lock(remoteConfig->featureFlagsLock());
    const auto used = remoteConfig->getBootstrappedValueLocked("color");
    ASSERT_TRUE(used);
    EXPECT_EQ(used->response, "red");
    EXPECT_TRUE(used->usedBootstrapValue);
}

TEST_F(RemoteConfigTest, FlagsAreNotPreloadedWhenTheHostSwitchedPreloadingOff) {
    config->preloadFeatureFlags = false;
    server.control().analytics().setRemoteConfig(nlohmann::json::object());
    const auto remoteConfig = makeRemoteConfig();
    // Each pass makes one explicit reload, until the server has seen the configuration request.
    // How many passes that takes depends on timing.
    while (server.control().requests(remoteConfigPath()).empty()) {
        reload(*remoteConfig);
    }
    // The loop's count varies, so it serves as a baseline. If three reloads were needed, the next
    // one must make four, and a preload slipping in between would make five.
    const size_t explicitReloads = server.control().requests("/flags").size();
    reload(*remoteConfig);
    EXPECT_EQ(server.control().requests("/flags").size(), explicitReloads + 1);
}

// Sends every flags request, and keeps the answer to the first one back until the test lets it go.
class FirstFlagsAnswerHeldApi : public DideDorApi {
public:
    using DideDorApi::DideDorApi;

    // Only the completion is replaced for the first call. The request itself goes out at once and
    // unchanged, so the server sees it while the component still waits for the answer.
    void flags(const std::string& distinctId, const std::optional<std::string>& anonymousId,
               const std::optional<std::string>& deviceId, const std::map<std::string, std::string>& groups,
               const nlohmann::json& personProperties, const std::optional<nlohmann::json>& groupProperties,
               JsonCompletion completion) override {
        // The exchange returns the previous value, so exactly one call finds false, even if two
        // threads get here together. Later calls keep their own completion.
        if (!held_.exchange(true)) {
            // The wrapper takes a copy of the member, which shares its state. When the answer
            // arrives, setting the copy wakes the test waiting on the member.
            completion = [release = release, original = std::move(completion)](
                             std::optional<nlohmann::json> json, std::optional<DideDorApiError> error) {
                // The stored function moves the answer out when it runs, so it can be run once. A
                // second run would hand moved-from values to the component.
                release.set([json = std::move(json), error = std::move(error), original]() mutable {
                    original(std::move(json), std::move(error));
                });
            };
        }
        DideDorApi::flags(distinctId, anonymousId, deviceId, groups, personProperties, groupProperties,
                          std::move(completion));
    }

    // Hands the first answer on, once it came.
    Awaited<std::function<void()>> release;

private:
    // False until the first flags call, then true for the rest of the object's life, so one
    // instance holds back one answer.
    std::atomic<bool> held_{false};
};

// The first reload's answer is held back until all three calls are made: the second finds a
// request in flight and is answered at once, the third waits for the next request.
TEST_F(RemoteConfigTest, ThreeQuickReloadsSendTwoRequestsTheSecondWithTheIdsOfTheThirdCall) {
    // Without the remote configuration, no reload of its own joins the three calls below, and the
    // number of flags requests depends on those calls alone.
    config->disableRemoteConfigForTesting = true;
    server.control().analytics().setFlagsAnswer(
        {{"featureFlags", {{"beta", true}}}, {"featureFlagPayloads", nlohmann::json::object()}});
    const auto api = std::make_shared<FirstFlagsAnswerHeldApi>(config, 10, standingClock);
    const auto remoteConfig = makeRemoteConfig({}, api);

    const Awaited<FlagsValue> first, second, third;
    // The id changes before each call, so the body of a request tells which call it was made for.
    // "second-user" must never reach the server, since that call sends nothing.
    identity->setDistinctId("first-user");
    remoteConfig->reloadFeatureFlags([first](FlagsValue flags) { first.set(std::move(flags)); });
    identity->setDistinctId("second-user");
    remoteConfig->reloadFeatureFlags([second](FlagsValue flags) { second.set(std::move(flags)); });
    identity->setDistinctId("third-user");
    remoteConfig->reloadFeatureFlags([third](FlagsValue flags) { third.set(std::move(flags)); });
    // Read before the first answer is released. Afterwards the second callback would have had a
    // chance to run anyway, and the check would no longer show that it was answered at once.
    const bool secondAnsweredAtOnce = second.calls() == 1;
    // Blocks until the server's first answer has come back and been held. Running the returned
    // function then continues the component's work on this thread.
    const auto releaseFirst = api->release.wait();
    ASSERT_TRUE(releaseFirst);
    (*releaseFirst)();

    EXPECT_TRUE(secondAnsweredAtOnce);
    // The wait yields an empty optional on a timeout, around a value that may itself be empty.
    // value_or flattens the two, so a callback that never came fails the comparison instead of
    // throwing.
    EXPECT_EQ(first.wait().value_or(std::nullopt), (nlohmann::json{{"beta", true}}));
    EXPECT_EQ(third.wait().value_or(std::nullopt), (nlohmann::json{{"beta", true}}));
    const auto requests = server.control().requests("/flags");
    // An assertion and not an expectation, because the next two lines index both requests.
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(nlohmann::json::parse(requests[0].body)["distinct_id"], "first-user");
    EXPECT_EQ(nlohmann::json::parse(requests[1].body)["distinct_id"], "third-user");
}

// Signing out while a flags request of the signed-in user is out: its answer, coming after the
// reset, is not the new user's, in memory or in the files the next launch reads.
TEST_F(RemoteConfigTest, AnAnswerAskedForBeforeAResetIsNotKeptForTheUserAfterIt) {
    config->disableRemoteConfigForTesting = true;
    server.control().analytics().setFlagsAnswer({{"featureFlags", {{"signed-in-users-flag", true}}},
                                                 {"featureFlagPayloads", nlohmann::json::object()},
                                                 {"requestId", "signed-in-request"}});
    const auto api = std::make_shared<FirstFlagsAnswerHeldApi>(config, 10, standingClock);
    const auto remoteConfig = makeRemoteConfig({}, api);

    identity->setDistinctId("signed-in");
    const Awaited<FlagsValue> answered;
    remoteConfig->reloadFeatureFlags([answered](FlagsValue flags) { answered.set(std::move(flags)); });
    // Waiting here fixes the order. The request has been sent and answered before the reset, yet
    // the component processes the answer after it.
    const auto releaseAnswer = api->release.wait();
    ASSERT_TRUE(releaseAnswer);
    remoteConfig->reset();
    (*releaseAnswer)();

    // The caller is still called back, with the empty flags of the state after the reset and not
    // with the flags that were in the late answer.
    EXPECT_EQ(answered.wait().value_or(std::nullopt), nlohmann::json::object());
    EXPECT_EQ(remoteConfig->featureFlags(), nlohmann::json::object());
    EXPECT_EQ(storage->getJSON(StorageKey::enabledFeatureFlags), nlohmann::json::object());
    std::lock_guard lock(remoteConfig->featureFlagsLock());
    // The request id has to be turned away along with the flags. Otherwise the new user's state
    // would point at an answer that belongs to the previous user.
    EXPECT_EQ(remoteConfig->requestIdLocked(), std::nullopt);
}

TEST_F(RemoteConfigTest, AQuotaLimitedAnswerKeepsTheCacheAndItsMetadata) {
    config->disableRemoteConfigForTesting = true;
    const auto remoteConfig = makeRemoteConfig();
    // A complete answer fills the cache first, so there are flags, an id and a time that the
    // limited answer could wrongly replace.
    server.control().analytics().setFlagsAnswer({{"featureFlags", {{"beta", true}}},
                                                 {"featureFlagPayloads", {{"beta", "{\"n\":1}"}}},
                                                 {"requestId", "request-1"},
                                                 {"evaluatedAt", 1700000000}});
    reload(*remoteConfig);

    // This answer has both an empty flag set and a new request id. Taking either would show: the
    // flags would become empty, or "request-1" would turn into "request-2".
    server.control().analytics().setFlagsAnswer({{"quotaLimited", {"feature_flags"}},
                                                 {"featureFlags", nlohmann::json::object()},
                                                 {"requestId", "request-2"}});
    EXPECT_EQ(reload(*remoteConfig), (nlohmann::json{{"beta", true}}));
    EXPECT_EQ(remoteConfig->featureFlags(), (nlohmann::json{{"beta", true}}));
    EXPECT_EQ(storage->getJSON(StorageKey::enabledFeatureFlags), (nlohmann::json{{"beta", true}}));
    // The id is checked in the file here and in memory below, because the cached flags and their
    // metadata have to stay a pair in both places.
    EXPECT_EQ(storage->getString(StorageKey::requestId), "request-1");
    std::lock_guard lock(remoteConfig->featureFlagsLock());
    EXPECT_EQ(remoteConfig->requestIdLocked(), "request-1");
    EXPECT_EQ(remoteConfig->evaluatedAtLocked(), 1700000000);
}

TEST_F(RemoteConfigTest, AnswersWithEvaluationErrorsMergeIntoTheCacheAndCompleteAnswersReplaceIt) {
    config->disableRemoteConfigForTesting = true;
    const auto remoteConfig = makeRemoteConfig();
    server.control().analytics().setFlagsAnswer(
        {{"featureFlags", {{"beta", true}, {"color", "red"}}}, {"featureFlagPayloads", {{"beta", 1}}}});
    reload(*remoteConfig);

    // A partial answer. "color" is updated from "red" to "blue", while "beta" is missing from it
    // and must survive. The payloads merge in the same way, 1 for "beta" joining 2 for "color".
    server.control().analytics().setFlagsAnswer({{"featureFlags", {{"color", "blue"}}},
                                                 {"featureFlagPayloads", {{"color", 2}}},
                                                 {"errorsWhileComputingFlags", true}});
    EXPECT_EQ(reload(*remoteConfig), (nlohmann::json{{"beta", true}, {"color", "blue"}}));
    EXPECT_EQ(remoteConfig->featureFlagPayloads(), (nlohmann::json{{"beta", 1}, {"color", 2}}));

    // Without the error field the answer counts as complete, so "beta" being absent now means that
    // it is gone, together with both payloads' flags as they were.
    server.control().analytics().setFlagsAnswer(
        {{"featureFlags", {{"color", "green"}}}, {"featureFlagPayloads", nlohmann::json::object()}});
    EXPECT_EQ(reload(*remoteConfig), (nlohmann::json{{"color", "green"}}));
}

TEST_F(RemoteConfigTest, PerFlagDetailsBecomeFlatValuesAndParsedPayloads) {
    config->disableRemoteConfigForTesting = true;
    const auto remoteConfig = makeRemoteConfig();
    // Four shapes of detail. "a" is enabled without a variant and becomes true, "b" has a variant
    // that takes precedence over enabled, "c" is off and loses its payload, and "d" lacks enabled
    // and so gets no flat value.
    server.control().analytics().setFlagsAnswer(
        {{"flags",
          {{"a", {{"enabled", true}, {"metadata", {{"payload", R"({"limit":5})"}}}}},
           {"b", {{"variant", "red"}, {"enabled", true}}},
           {"c", {{"enabled", false}, {"metadata", {{"payload", "ignored"}}}}},
           {"d", {{"metadata", {{"payload", 1}}}}}}}});
    EXPECT_EQ(reload(*remoteConfig), (nlohmann::json{{"a", true}, {"b", "red"}, {"c", false}}));
    // The payload is cached as the text that was sent. It is parsed when a single result is asked
    // for, which is why the check further down sees an object with a limit of 5.
    EXPECT_EQ(remoteConfig->featureFlagPayloads(), (nlohmann::json{{"a", R"({"limit":5})"}}));
    // The detail for "d" is still kept as received, although it yields neither a flat value nor a
    // result.
    EXPECT_TRUE(remoteConfig->flags()->contains("d"));

    const auto a = remoteConfig->getFeatureFlagResult("a");
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->enabled);
    EXPECT_EQ(a->payload, (nlohmann::json{{"limit", 5}}));
    EXPECT_EQ(remoteConfig->getFeatureFlagResult("b")->variant, "red");
    EXPECT_FALSE(remoteConfig->getFeatureFlagResult("d"));
    EXPECT_EQ(remoteConfig->getFeatureFlags()->size(), 3u);
}

TEST_F(RemoteConfigTest, BootstrapKeepsTrueAndNonEmptyTextFlagsOnly) {
    config->disableRemoteConfigForTesting = true;
    config->bootstrap = DideDorBootstrapConfig{};
    // False, empty text and the number 3 are dropped, which leaves "a" and "d".
    config->bootstrap->featureFlags =
        nlohmann::json{{"a", true}, {"b", false}, {"c", ""}, {"d", "variant"}, {"e", 3}};
    const auto remoteConfig = makeRemoteConfig();
    EXPECT_EQ(remoteConfig->featureFlags(), (nlohmann::json{{"a", true}, {"d", "variant"}}));
    // Bootstrapped flags are announced too. Waiting for it lets that notification arrive before
    // the test ends.
    notifications.waitFor(1);
}

TEST_F(RemoteConfigTest, WithNoFlagsEverCachedTheAllFlagsListIsAbsentAndAFlagIsUnknown) {
    config->disableRemoteConfigForTesting = true;
    const auto remoteConfig = makeRemoteConfig();
    // Absent means that no flags are known yet. This differs from the empty list that a reset
    // leaves behind.
    EXPECT_FALSE(remoteConfig->getFeatureFlags());
    EXPECT_FALSE(remoteConfig->getFeatureFlagResult("a"));
}

// Each log line reads the cached flags on the caller's thread: before any flags answer, the
// missing file is looked for once, not on every read (a file put there behind the component's
// back shows that it is not read again).
TEST_F(RemoteConfigTest, AFlagsFileFoundAbsentIsNotLookedForAgain) {
    config->disableRemoteConfigForTesting = true;
    const auto remoteConfig = makeRemoteConfig();
    EXPECT_EQ(remoteConfig->featureFlags(), std::nullopt);
    // Written straight to storage, past the component. If the read below looked for the file
    // again, it would return "a".
    storage->setJSON(StorageKey::enabledFeatureFlags, {{"a", true}});
    EXPECT_EQ(remoteConfig->featureFlags(), std::nullopt);

    server.control().analytics().setFlagsAnswer(
        {{"featureFlags", {{"b", true}}}, {"featureFlagPayloads", nlohmann::json::object()}});
    reload(*remoteConfig);
    EXPECT_EQ(remoteConfig->featureFlags(), (nlohmann::json{{"b", true}})) << "answers still reach the cache";
}

TEST_F(RemoteConfigTest, PersonPropertiesGoWithFlagRequestsAndTheirProviderRunsWithoutLocks) {
    config->disableRemoteConfigForTesting = true;
    // The provider calls back in, as the facade's reset does from the other side; a lock held
    // across the call would deadlock here. It holds the component weakly, as the facade does.
    const auto self = std::make_shared<std::weak_ptr<DideDorRemoteConfig>>();
    // The provider must not run before the weak pointer is filled in after construction, or its
    // lock would give null. With the remote configuration off, the first reload below is what
    // first calls it.
    const auto remoteConfig = makeRemoteConfig([self] {
        const auto component = self->lock();
        std::lock_guard lock(component->groupPropertiesForFlagsLock());
        component->setGroupPropertiesForFlagsLocked("company", {{"size", 10}});
        return nlohmann::json{{"$os_name", "Debian"}, {"plan", "default"}};
    });
    *self = remoteConfig;
    storage->setJSON(StorageKey::personPropertiesForFlags, {{"plan", "pro"}});
    reload(*remoteConfig);
    const auto body = nlohmann::json::parse(server.control().requests("/flags").at(0).body);
    EXPECT_EQ(body["person_properties"], (nlohmann::json{{"$os_name", "Debian"}, {"plan", "default"}}));

    // With the stored properties gone and the defaults switched off there is nothing left to send,
    // and the key must then be missing altogether, not be an empty object.
    remoteConfig->resetPersonPropertiesForFlags();
    config->setDefaultPersonProperties = false;
    reload(*remoteConfig);
    const auto second = nlohmann::json::parse(server.control().requests("/flags").at(1).body);
    EXPECT_FALSE(second.contains("person_properties"));
    // These were set by the provider during a reload. Resetting the person properties leaves the
    // group properties alone.
    EXPECT_EQ(second["group_properties"], (nlohmann::json{{"company", {{"size", 10}}}}));
}

// `depth` arrays, one inside the other.
std::string nestedArrays(size_t depth) {
    // A depth of 3 gives "[[[]]]". The text is joined directly, so no JSON value of that depth has
    // to be built in the test itself.
    return std::string(depth, '[') + std::string(depth, ']');
}

// Both arguments are pasted in as raw JSON and are not quoted or checked, so the caller passes
// complete JSON values.
std::string flagsAnswerText(const std::string& featureFlags, const std::string& payloads = "{}") {
    return R"({"featureFlags":)" + featureFlags + R"(,"featureFlagPayloads":)" + payloads + "}";
}

// A count of 3 gives "[0,0,0]". The first element is written before the loop, so a count of 0
// still gives one element.
std::string longList(size_t count) {
    std::string list = "[0";
    for (size_t index = 1; index < count; ++index) {
        list += ",0";
    }
    return list + "]";
}

// A count of 2 gives {"f0":true,"f1":true}, and 0 gives an empty object. The index makes each name
// different, so no flag is lost as a duplicate key.
std::string manyFlags(size_t count) {
    std::string flags = "{";
    for (size_t index = 0; index < count; ++index) {
        flags += index == 0 ? "\"f" : ",\"f";
        flags += std::to_string(index);
        flags += "\":true";
    }
    return flags + "}";
}

// An answer no service would give, from a host that is broken or hostile. Each is a test of its
// own: some take the client seconds to refuse, and a table of them all could outlast the time a
// busy machine grants one test.
struct HostileAnswer {
    // Becomes the last part of the test's name, so it has to be unique in the table and made of
    // letters, digits or underscores.
    const char* name;
    bool toFlags;  // else to the remote configuration
    // A function and not a finished response, so that a body of several megabytes is built when
    // its test runs and not for the whole table at start-up.
    std::function<tavlen::devserver::ScriptedResponse()> answer;
    // The flags expected in memory and on disk afterwards. An answer that is refused outright
    // leaves kStoredFlags here, while one that is cut down lists what remains of it.
    nlohmann::json flagsAfter;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// HostileAnswer. Without it, a failure would print the parameter as raw bytes.
void PrintTo(const HostileAnswer& hostile, std::ostream* out) {
    *out << hostile.name;
}

// Has to be defined before the table below, which copies it during start-up. Within one source
// file such objects are initialized in the order of their definitions.
const nlohmann::json kStoredFlags = {{"kept", true}};

// A JSON string of 5,242,880 characters, quotes not counted.
std::string hugeText() {
    return "\"" + std::string(size_t{5} << 20, 'x') + "\"";
}

const HostileAnswer kHostileAnswers[] = {
    {"ConfigurationNested100000Levels", false, [] { return answerBody(200, nestedArrays(100'000)); },
     kStoredFlags},
    {"ConfigurationOf5MiB", false,
     [] { return answerBody(200, R"({"hasFeatureFlags":true,"big":)" + hugeText() + "}"); }, kStoredFlags},
    {"ConfigurationOf16MiBWithoutALength", false, [] { return unannouncedAnswer(200, size_t{16} << 20); },
     kStoredFlags},
    {"RefusalNested100000Levels", false, [] { return answerBody(500, nestedArrays(100'000)); }, kStoredFlags},
    {"FlagsNested100000Levels", true, [] { return answerBody(200, flagsAnswerText(nestedArrays(100'000))); },
     kStoredFlags},
    {"FlagsOf5MiB", true, [] { return answerBody(200, flagsAnswerText(R"({"big":)" + hugeText() + "}")); },
     kStoredFlags},
    {"FlagsOf16MiBWithoutALength", true, [] { return unannouncedAnswer(200, size_t{16} << 20); },
     kStoredFlags},
    {"OneHundredThousandFlags", true, [] { return answerBody(200, flagsAnswerText(manyFlags(100'000))); },
     kStoredFlags},
    {"PerFlagDetailsForOneHundredThousandFlags", true,
     [] { return answerBody(200, R"({"flags":)" + manyFlags(100'000) + "}"); }, kStoredFlags},
    {"FlagsOfTheWrongTypesAndSizes",
     true,
     [] {
         // Of these seven flags "on" and "variant" remain. The list, the number, the object, the
         // null and the text of 300 characters are dropped one by one, while the answer as a whole
         // is accepted, so the stored "kept" is replaced.
         return answerBody(200, flagsAnswerText(R"({"list":)" + longList(100'000) +
                                                R"(,"number":3,"object":{},"null":null,)" + R"("long":")" +
                                                std::string(300, 'v') + R"(","on":true,"variant":"red"})"));
     },
     {{"on", true}, {"variant", "red"}}},
    {"PayloadTextNested100000Levels",
     true,
     [] {
         // The depth is hidden inside a string, so the answer itself is shallow and its flag is
         // accepted. Brackets need no escaping, which is why the text can be pasted between the
         // quotes.
         return answerBody(200,
                           flagsAnswerText(R"({"on":true})", R"({"on":")" + nestedArrays(100'000) + "\"}"));
     },
     {{"on", true}}},
};

class HostileAnswerTest : public RemoteConfigTest, public ::testing::WithParamInterface<HostileAnswer> {};

// None may crash the host, flood every event or replace what the last sound answers left.
TEST_P(HostileAnswerTest, IsRefusedOrCutDownAndTheCachedValuesStay) {
    const HostileAnswer& hostile = GetParam();
    const nlohmann::json storedConfig = {{"hasFeatureFlags", true}, {"stored", true}};
    // Stands for the last sound answers. Both files are written before construction, so that the
    // component finds them when it starts.
    storage->setJSON(StorageKey::remoteConfig, storedConfig);
    storage->setJSON(StorageKey::enabledFeatureFlags, kStoredFlags);
    script(hostile.toFlags ? "/flags" : remoteConfigPath(), {hostile.answer()});
    // Logging is switched on before construction so that whatever is written about the answer gets
    // captured and can be measured below.
    setDebugLogEnabled(true);
    ::testing::internal::CaptureStderr();
    const auto remoteConfig = makeRemoteConfig();
    // One notification comes even when the answer is refused, so it marks the point at which the
    // answer has been dealt with.
    notifications.waitFor(1);
    // Read while stderr is still captured, so that anything this call logs about the payloads
    // counts towards the limit too.
    const std::vector<DideDorFeatureFlagResult> results = remoteConfig->getFeatureFlags().value();
    const std::string log = ::testing::internal::GetCapturedStderr();
    setDebugLogEnabled(false);

    // When the flags are hostile, the configuration's own answer is sound and replaces the stored
    // one. Otherwise the stored one must have survived.
    EXPECT_EQ(remoteConfig->remoteConfig(),
              hostile.toFlags ? server.control().analytics().remoteConfig() : storedConfig);
    EXPECT_EQ(remoteConfig->featureFlags(), hostile.flagsAfter);
    EXPECT_EQ(storage->getJSON(StorageKey::enabledFeatureFlags), hostile.flagsAfter);
    // Both sides are dereferenced to compare the contents, since the two maps are separate
    // objects.
    EXPECT_EQ(*remoteConfig->featureFlagProperties(), *makeFeatureFlagProperties(hostile.flagsAfter));
    EXPECT_EQ(results.size(), hostile.flagsAfter.size());
    // The limit is 65,536 bytes. Even the nested answers, at 200,000 brackets, are well above it,
    // so quoting one in full would fail.
    EXPECT_LT(log.size(), size_t{64} << 10) << "the log quotes no hostile answer whole";
}

INSTANTIATE_TEST_SUITE_P(RemoteConfig, HostileAnswerTest, ::testing::ValuesIn(kHostileAnswers),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(RemoteConfigTest, StoredFlagsOfAnEarlierVersionAreBoundedWhenReadBack) {
    config->disableRemoteConfigForTesting = true;
    // The list is not a value that a flag can have. It must be missing both from the "$feature/"
    // properties and from the list of active flags.
    storage->setJSON(StorageKey::enabledFeatureFlags,
                     {{"on", true}, {"list", nlohmann::json::array({1, 2, 3})}, {"variant", "red"}});
    EXPECT_EQ(*makeRemoteConfig()->featureFlagProperties(),
              (nlohmann::json{{"$feature/on", true},
                              {"$feature/variant", "red"},
                              {"$active_feature_flags", {"on", "variant"}}}));
}

TEST_F(RemoteConfigTest, EveryEventSharesOneFlagPropertiesMapUntilTheFlagsChange) {
    config->disableRemoteConfigForTesting = true;
    const auto remoteConfig = makeRemoteConfig();
    server.control().analytics().setFlagsAnswer({{"featureFlags", {{"beta", true}, {"off", false}}},
                                                 {"featureFlagPayloads", nlohmann::json::object()}});
    reload(*remoteConfig);
    const auto first = remoteConfig->featureFlagProperties();
    // A flag that is off keeps its property with the value false but is not listed as active.
    EXPECT_EQ(*first,
              (nlohmann::json{
                  {"$feature/beta", true}, {"$feature/off", false}, {"$active_feature_flags", {"beta"}}}));
    // This compares the pointers, not the contents, so an equal map built anew for each call would
    // fail.
    EXPECT_EQ(remoteConfig->featureFlagProperties(), first) << "the same map, not a copy";
    remoteConfig->reset();
    EXPECT_EQ(*remoteConfig->featureFlagProperties(), nlohmann::json::object());
}

TEST_F(RemoteConfigTest, ResetForgetsFlagsButKeepsTheRemoteConfiguration) {
    server.control().analytics().setRemoteConfig({{"hasFeatureFlags", true}});
    server.control().analytics().setFlagsAnswer({{"featureFlags", {{"beta", true}}},
                                                 {"featureFlagPayloads", nlohmann::json::object()},
                                                 {"requestId", "r"}});
    const auto remoteConfig = makeRemoteConfig();
    notifications.waitFor(1);
    remoteConfig->reset();
    // After a reset the flags are known to be empty, which is not the same as the absent value
    // before any answer.
    EXPECT_EQ(remoteConfig->featureFlags(), nlohmann::json::object());
    EXPECT_EQ(remoteConfig->getFeatureFlags()->size(), 0u);
    EXPECT_EQ(remoteConfig->remoteConfig(), (nlohmann::json{{"hasFeatureFlags", true}}));
}

TEST_F(RemoteConfigTest, ReloadsResetsAndReadsFromManyThreadsNeverDeadlock) {
    server.control().analytics().setFlagsAnswer(
        {{"featureFlags", {{"beta", true}}}, {"featureFlagPayloads", nlohmann::json::object()}});
    // The reload the remote configuration's answer asks for comes whenever that answer does; on a
    // busy machine, after the last reload below, which it would replace: that caller then gets the
    // cache the threads' last reset emptied.
    config->preloadFeatureFlags = false;
    // Stands for the facade: its set-up lock is taken by the person-properties closure, and held
    // by the facade's reset while it resets and reloads the flags.
    const auto setupLock = std::make_shared<std::recursive_mutex>();
    // The mutex is recursive because the resetting thread holds it while it asks for a reload. If
    // the provider runs within that call, it locks the mutex a second time on the same thread.
    const auto remoteConfig = makeRemoteConfig([setupLock] {
        std::lock_guard lock(*setupLock);
        return nlohmann::json{{"$os_name", "Linux"}};
    });
    const Recorder<int> finishedThreads;
    const auto work = [&](int kind) {
        for (int round = 0; round < 40; ++round) {
            // Kind 0 resets and reloads under the set-up lock, kind 1 reloads without it, and kind
            // 2 reads a flag and writes group properties. Together they take the locks from
            // different sides, 40 rounds each.
            if (kind == 0) {
                std::lock_guard lock(*setupLock);
                remoteConfig->reset();
                remoteConfig->reloadFeatureFlags();
            } else if (kind == 1) {
                remoteConfig->reloadFeatureFlags([](FlagsValue) {});
            } else {
                // The flag is read before the group properties lock is taken, so this thread does
                // not bring its own nesting of the two into the test.
                remoteConfig->getFeatureFlagResult("beta");
                std::lock_guard lock(remoteConfig->groupPropertiesForFlagsLock());
                remoteConfig->setGroupPropertiesForFlagsLocked("company", {{"round", round}});
            }
        }
        // Added after the last round, so three entries mean that all the threads are past their
        // locking and the joins below cannot hang.
        finishedThreads.add(kind);
    };
    std::vector<std::thread> threads;
    for (int kind = 0; kind < 3; ++kind) {
        threads.emplace_back(work, kind);
    }
    // The watchdog: a deadlock fails here instead of hanging the run.
    if (finishedThreads.waitFor(3).size() < 3) {
        // Ending the process is the way out here, since joining a deadlocked thread would block
        // forever.
        std::fprintf(stderr, "remote configuration threads deadlocked\n");
        std::abort();
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The threads having finished is not enough: one more reload must still bring the server's
    // flags after all those resets.
    EXPECT_EQ(reload(*remoteConfig), (nlohmann::json{{"beta", true}}));
}

}  // namespace
}  // namespace didedor::testing
