/*
 * Checks how settings are cleaned up and applied: host and token text, deprecated options, numbers
 * turned into enum cases, before-send chains, queue limits, in-app module names and log bodies.
 * The tests work on configuration objects directly and start no queue or upload. Two of them
 * change state shared by the whole process, the debug log switch and the app info, and set it back
 * before they end. The app info has to be set before the configuration under test is built,
 * because its defaults are taken from it at construction.
 */
#include <gtest/gtest.h>

#include "DideDor/platform/app_info.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/queue_limits.h"

namespace didedor {
namespace {

TEST(DideDorConfig, HostAndTokenAreTrimmedAndUnusableHostsFallBackToTheDefault) {
    struct Case {
        const char* host;
        std::string_view expected;
        // What set-up names as the host that could not be used: none when none was given.
        std::optional<std::string> unreadable;
    };
    // Trimming comes first, so " no-scheme " is reported as "no-scheme". A host that is blank
    // after trimming counts as not given: the default is used and nothing is reported. The usable
    // hosts keep their port, path and query as written.
    const Case cases[] = {
        {"  https://analytics.example.test \n", "https://analytics.example.test", std::nullopt},
        {"   ", DideDorConfig::defaultHost, std::nullopt},
        {"", DideDorConfig::defaultHost, std::nullopt},
        {"https://bad host.test", DideDorConfig::defaultHost, "https://bad host.test"},
        {" no-scheme ", DideDorConfig::defaultHost, "no-scheme"},
        // They look like URLs, but no endpoint can be built on them.
        {"http://127.0.0.1:99999", DideDorConfig::defaultHost, "http://127.0.0.1:99999"},
        {"https://analytics.example.test:port/", DideDorConfig::defaultHost,
         "https://analytics.example.test:port/"},
        {"https://[zz]/", DideDorConfig::defaultHost, "https://[zz]/"},
        {"http://[::1", DideDorConfig::defaultHost, "http://[::1"},
        {"http://:8080/", DideDorConfig::defaultHost, "http://:8080/"},
        {"http://[::1]x/", DideDorConfig::defaultHost, "http://[::1]x/"},
        {"http://analytics.example.test:8080:90/", DideDorConfig::defaultHost,
         "http://analytics.example.test:8080:90/"},
        {"https://user@pass@analytics.example.test/", DideDorConfig::defaultHost,
         "https://user@pass@analytics.example.test/"},
        {"https://analytics!example.test/", DideDorConfig::defaultHost, "https://analytics!example.test/"},
        // What the parser reads: a user, an IPv6 address with its port or zone, the highest port.
        {"https://user@[::1]:8080/base", "https://user@[::1]:8080/base", std::nullopt},
        {"http://[fe80::1%25eth0]/", "http://[fe80::1%25eth0]/", std::nullopt},
        {"http://analytics.example.test:65535?x=1", "http://analytics.example.test:65535?x=1", std::nullopt},
        {"http://127.0.0.1:8080/base/", "http://127.0.0.1:8080/base/", std::nullopt},
    };
    for (const Case& testCase : cases) {
        const DideDorConfig config("token", testCase.host);
        // The quotes in the message make blank or padded hosts visible when a row fails.
        EXPECT_EQ(config.host(), testCase.expected) << '"' << testCase.host << '"';
        EXPECT_EQ(config.unreadableHost(), testCase.unreadable) << '"' << testCase.host << '"';
    }
    // The token is trimmed in the same way, here with the host argument left out.
    EXPECT_EQ(DideDorConfig("project-token\n").projectToken(), "project-token");
}

TEST(DideDorConfig, DeprecatedOptionsKeepTheirAliasesAndOnlyLog) {
    DideDorConfig config("token");
    ::testing::internal::CaptureStderr();
    // Logging is switched on after the capture of stderr has begun and before the setters run, so
    // that their messages land in the captured text.
    setDebugLogEnabled(true);
    config.setRemoteConfig(false);
    config.setEvaluationEnvironments(std::nullopt);
    // Reading the alias prints its own deprecation message, so this has to stay inside the
    // captured stretch.
    EXPECT_EQ(config.apiKey(), "token");
    setDebugLogEnabled(false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // The setter was given false, yet the option still reads true: the call logs and changes
    // nothing.
    EXPECT_TRUE(config.remoteConfig());
    EXPECT_NE(log.find("[DideDor] remoteConfig is deprecated"), std::string::npos);
    EXPECT_EQ(log.find("evaluationEnvironments"), std::string::npos) << "a nil list prints nothing";
    EXPECT_NE(log.find("[DideDor] apiKey is deprecated"), std::string::npos);

    // A list given under the old name is stored in evaluationContexts, which is the field to read.
    config.setEvaluationEnvironments(std::vector<std::string>{"web"});
    EXPECT_EQ(config.evaluationContexts, std::vector<std::string>{"web"});
}

// The conversions return an optional, so a number outside the known cases gives nothing instead of
// an invalid enum value. Both sides of the range are tried: 2 is still a case, while 3 and -1 are
// not.
TEST(DideDorConfig, RawValuesAboveTwoYieldNoCase) {
    EXPECT_EQ(dataModeFromRaw(0), DideDorDataMode::wifi);
    EXPECT_EQ(dataModeFromRaw(3), std::nullopt);
    EXPECT_EQ(personProfilesFromRaw(2), DideDorPersonProfiles::identifiedOnly);
    EXPECT_EQ(personProfilesFromRaw(3), std::nullopt);
    EXPECT_EQ(personProfilesFromRaw(-1), std::nullopt);
}

TEST(DideDorConfig, BeforeSendSetThroughTheConfigurationDropsEvents) {
    DideDorConfig config("token");
    bool secondCalled = false;
    // An empty optional from a hook means the event is dropped. The chain stops there, so the
    // second hook, which would have kept the event, must not run.
    config.setBeforeSend({[](DideDorEvent) { return std::optional<DideDorEvent>(); },
                          [&](DideDorEvent event) {
                              secondCalled = true;
                              return std::optional<DideDorEvent>(event);
                          }});
    EXPECT_FALSE(config.beforeSend->run(DideDorEvent("e", "d", nlohmann::json::object(), {}, {})));
    EXPECT_FALSE(secondCalled);
}

TEST(QueueLimits, LimitsBelowOneAreRaisedToOne) {
    struct Case {
        int64_t given;
        int64_t applied;
    };
    // The same number goes into all three limits, so each one is shown to be raised by itself: 0
    // and -5 become 1, while 1 and 1000 pass unchanged.
    for (const Case& testCase : {Case{0, 1}, Case{-5, 1}, Case{1, 1}, Case{1000, 1000}}) {
        const QueueLimits limits = queueLimits(testCase.given, testCase.given, testCase.given);
        EXPECT_EQ(limits.flushAt, testCase.applied);
        EXPECT_EQ(limits.maxQueueSize, testCase.applied);
        EXPECT_EQ(limits.maxBatchSize, testCase.applied);
    }
    DideDorConfig config("token");
    config.maxQueueSize = 0;
    // The overload that takes a configuration applies the same floor. Only maxQueueSize was set to
    // 0, so flushAt keeps its default of 20.
    EXPECT_EQ(queueLimits(config).maxQueueSize, 1);
    EXPECT_EQ(queueLimits(config).flushAt, 20);
}

}  // namespace
}  // namespace didedor

namespace didedor {
namespace {

TEST(ErrorTrackingConfig, TheAppsOwnModulesAreInAppByDefault) {
    DideDorAppInfo info;
    info.identifier = "com.tavlen.text";
    info.executableName = "tavlen-text";
    // Must come before the configuration below is built, since the include list is filled from the
    // app info at that moment: first the identifier, then the executable name.
    setAppInfo(info);
    const DideDorErrorTrackingConfig named;
    EXPECT_EQ(named.inAppIncludes, (std::vector<std::string>{"com.tavlen.text", "tavlen-text"}));
    EXPECT_TRUE(named.inAppExcludes.empty());
    EXPECT_TRUE(named.inAppByDefault);
    EXPECT_FALSE(named.autoCapture);
    EXPECT_EQ(named.ignoredExceptionTypes, std::vector<std::string>{"RCTFatalException"});
    EXPECT_TRUE(named.exceptionSteps.enabled);
    EXPECT_EQ(named.exceptionSteps.maxBytes, 32768);

    info.identifier.clear();
    info.executableName.clear();
    setAppInfo(info);
    // With both names empty the list holds the placeholder alone, so it is not left empty.
    EXPECT_EQ(DideDorErrorTrackingConfig().inAppIncludes,
              std::vector<std::string>{kPlaceholderAppIdentifier});
    // The app info outlives this test, so it is emptied again for whatever runs next in the
    // process.
    setAppInfo({});
}

TEST(LogsConfig, BlankBodiesAreDroppedAfterTheChain) {
    DideDorLogsConfig config;
    DideDorLogRecord record;
    record.body = "kept";
    // Without hooks the record comes through unchanged.
    EXPECT_EQ(config.runBeforeSend(record)->body, "kept");

    int laterCalls = 0;
    // The first hook blanks the body but still returns a record, so the chain goes on and
    // laterCalls reaches 1. The blank check runs on the final result, which means a later hook
    // could still fill the body in.
    config.setBeforeSend({[](DideDorLogRecord changed) {
                              changed.body = " \n\t ";
                              return std::optional<DideDorLogRecord>(std::move(changed));
                          },
                          [&](DideDorLogRecord same) {
                              ++laterCalls;
                              return std::optional<DideDorLogRecord>(std::move(same));
                          }});
    EXPECT_FALSE(config.runBeforeSend(record).has_value());
    EXPECT_EQ(laterCalls, 1);

    config.setBeforeSend({[](DideDorLogRecord) { return std::optional<DideDorLogRecord>(); }});
    EXPECT_FALSE(config.runBeforeSend(record).has_value());
    // An empty list removes the hooks. The body still reads "kept" because the earlier hooks
    // changed their own copy and not this record.
    config.setBeforeSend({});
    EXPECT_EQ(config.runBeforeSend(record)->body, "kept");
}

}  // namespace
}  // namespace didedor
