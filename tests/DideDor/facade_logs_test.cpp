// Structured logs through the SDK facade against the service double over real sockets: the
// logger, the record the SDK stamps, the logs before-send, the logs queue and its request body.
#include <gtest/gtest.h>

#include <atomic>
#include <regex>
#include <thread>
#include <vector>

#include "DideDor/core/storage.h"
#include "DideDor/logs/logger.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/system_info.h"
#include "tests/DideDor/child_process.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

// The SDK's client, telling `answers` after the queue has been given each logs upload's answer.
class LogsAnsweringApi : public DideDorApi {
public:
    LogsAnsweringApi(std::shared_ptr<DideDorConfig> config,
                     std::shared_ptr<Recorder<DideDorUploadInfo>> answers)
        : DideDorApi(std::move(config), 10, standingClock), answers_(std::move(answers)) {}

    void logs(const nlohmann::json& payload, UploadCompletion completion) override {
        // The completion is wrapped, not replaced: the queue still gets its answer. The lambda
        // holds `answers` itself and not `this`, so it doesn't depend on the client living until
        // the answer comes.
        DideDorApi::logs(payload,
                         [answers = answers_, completion = std::move(completion)](DideDorUploadInfo info) {
                             // The queue goes first. A test woken by `answers` can then rely on
                             // the queue having dealt with the upload. `info` is copied here
                             // because the next line moves it away.
                             completion(info);
                             answers->add(std::move(info));
                         });
    }

private:
    const std::shared_ptr<Recorder<DideDorUploadInfo>> answers_;
};

// In the request body each value is wrapped in an object whose key names its type; this is the
// form for strings.
nlohmann::json text(const std::string& value) {
    return {{"stringValue", value}};
}

// Attributes travel as a list of such pairs and not as one object, so their order counts when
// whole bodies are compared.
nlohmann::json keyValue(const std::string& key, nlohmann::json value) {
    return {{"key", key}, {"value", std::move(value)}};
}

// Runs the SDK with a client that reports each logs upload once it is answered, so the tests wait
// for that and not for a fixed time. `seen` holds records on their way through before-send, while
// `flushedRecords()` shows what went over the wire.
class FacadeLogsTest : public FacadeTest {
protected:
    std::shared_ptr<DideDorConfig> makeLogsConfig(const std::string& token = kToken) {
        auto made = makeConfig(token);
        // These settings keep the SDK from sending on its own: no flush on going to the
        // background, no request for flags, and a threshold of 1000 that no test counting uploads
        // reaches unless it lowers it. An upload then happens when the test calls `flush()`.
        made->disableFlushOnBackgroundForTesting = true;
        made->preloadFeatureFlags = false;
        made->logs->flushAt = 1000;
        return made;
    }

    // Not GoogleTest's `SetUp()` hook, which has a capital S: each test calls this itself, after
    // it has finished changing the config.
    std::shared_ptr<DideDorSDK> setUp(std::shared_ptr<DideDorConfig> config) {
        return DideDorSDK::with(std::move(config),
                                [answers = logsAnswers](std::shared_ptr<DideDorConfig> made) {
                                    return std::make_shared<LogsAnsweringApi>(std::move(made), answers);
                                });
    }

    // Keeps every record the logs before-send sees and lets it pass.
    void observeRecords(DideDorConfig& config) {
        config.logs->setBeforeSend({[this](DideDorLogRecord record) {
            // Added before the record is moved into the result. The block uses `this`, which is
            // fine as the SDK is a local of the test body and the fixture outlives it.
            seen.add(record);
            return std::optional(std::move(record));
        }});
    }

    // The records of the one logs upload that `flush()` sends.
    nlohmann::json flushedRecords(DideDorSDK& sdk) {
        // Meant for one call per test: the answers are counted from the start, so a second call
        // wouldn't wait, and a second upload would break the check for exactly one.
        sdk.flush();
        logsAnswers->waitFor(1);
        const auto uploads = server.control().analytics().uploads("logs");
        // An ASSERT can't be used in a function that returns a value. The check records the
        // failure and the empty list below keeps `uploads[0]` from being read when there is none.
        EXPECT_EQ(uploads.size(), 1u);
        return uploads.empty() ? nlohmann::json::array()
                               : uploads[0].body["resourceLogs"][0]["scopeLogs"][0]["logRecords"];
    }

    static std::vector<std::string> bodies(const nlohmann::json& records) {
        std::vector<std::string> result;
        for (const nlohmann::json& record : records) {
            result.push_back(record["body"]["stringValue"]);
        }
        return result;
    }

    // Shared with the client and its callbacks, which may still hold it when the test has moved
    // on.
    std::shared_ptr<Recorder<DideDorUploadInfo>> logsAnswers =
        std::make_shared<Recorder<DideDorUploadInfo>>();
    Recorder<DideDorLogRecord> seen;
};

TEST_F(FacadeLogsTest, TwentyWarningsBecomeOneGzippedPostWithTheLogsRequestBody) {
    auto config = makeLogsConfig();
    // The twentieth record reaches the threshold, so the upload starts without a `flush()`.
    config->logs->flushAt = 20;
    config->logs->environment = "staging";
    // "team" is passed on, but the SDK's own value wins for "service.name": the resource expected
    // below carries the test app's identifier and not "overridden".
    config->logs->resourceAttributes = {{"team", "blue"}, {"service.name", "overridden"}};
    auto sdk = setUp(config);
    for (int index = 0; index < 20; ++index) {
        sdk->logger()->warn("warning " + std::to_string(index), {{"index", index}, {"ratio", 2.5}});
    }
    logsAnswers->waitFor(1);

    const auto uploads = server.control().analytics().uploads("logs");
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_TRUE(uploads[0].gzipped);
    const nlohmann::json& received = uploads[0].body;
    const nlohmann::json& receivedRecords = received["resourceLogs"][0]["scopeLogs"][0]["logRecords"];
    ASSERT_EQ(receivedRecords.size(), 20u);

    const std::string distinctId = sdk->getDistinctId();
    const std::optional<std::string> sessionId = sdk->getSessionId();
    ASSERT_FALSE(distinctId.empty());
    ASSERT_TRUE(sessionId);
    nlohmann::json records = nlohmann::json::array();
    for (int index = 0; index < 20; ++index) {
        // The times are the SDK's one reading of the clock; everything else is known.
        const std::string time = receivedRecords[index].value("timeUnixNano", "");
        // Nineteen digits without a leading zero, which is what nanoseconds since 1970 have today.
        // The received time is then used for both time fields of the expected record, so the two
        // must be equal.
        EXPECT_TRUE(std::regex_match(time, std::regex("[1-9][0-9]{18}"))) << time;
        records.push_back(
            {{"timeUnixNano", time},
             {"observedTimeUnixNano", time},
             {"severityNumber", 13},
             {"severityText", "warn"},
             {"body", text("warning " + std::to_string(index))},
             {"attributes",
              {keyValue("app.state", text("foreground")), keyValue("didedorDistinctId", text(distinctId)),
               keyValue("index", {{"intValue", std::to_string(index)}}),
               keyValue("ratio", {{"doubleValue", 2.5}}), keyValue("sessionId", text(*sessionId))}}});
    }
    // The list is in alphabetical order of the keys, as are the attributes of each record. JSON
    // arrays compare by position, so a new entry has to go in its sorted place.
    const nlohmann::json resource = {
        keyValue("deployment.environment", text("staging")),
        keyValue("os.name", text("Linux")),
        keyValue("os.version", text(getOSVersionString())),
        keyValue("service.name", text(kTestAppIdentifier)),
        keyValue("service.version", text("2.1.0")),
        keyValue("team", text("blue")),
        keyValue("telemetry.sdk.name", text("didedor-ios")),
        keyValue("telemetry.sdk.version", text(std::string(kLibraryVersion))),
    };
    // The whole body is compared, so an unexpected member fails the test too. The extra braces
    // matter: nlohmann::json reads a list of string-keyed pairs as an object, and one more pair of
    // braces around it makes an array.
    const nlohmann::json expected = {
        {"resourceLogs",
         {{{"resource", {{"attributes", resource}}},
           {"scopeLogs",
            {{{"scope", {{"name", "didedor-ios"}, {"version", std::string(kLibraryVersion)}}},
              {"logRecords", records}}}}}}}};
    EXPECT_EQ(received, expected) << received.dump(2);
}

TEST_F(FacadeLogsTest, TheRecordKeepsTheCallersValuesAndCarriesTheSdksFacts) {
    auto config = makeLogsConfig();
    // The flags are stored before set-up, and with preloading off no request replaces them. Of the
    // three, "b" is false and so not listed: the records carry "a" and "c".
    DideDorStorage::open(*config)->setJSON(StorageKey::enabledFeatureFlags,
                                           {{"a", true}, {"b", false}, {"c", "variant"}});
    observeRecords(*config);
    auto sdk = setUp(config);
    sdk->captureLog("  padded body\n");
    // The record before this call has no screen name and the one after it has "Home", so the
    // screen is taken when the line is logged and not when it is sent.
    sdk->screen("Home");
    sdk->captureLog("traced", DideDorLogSeverity::error, {{"k", "v"}}, "trace-1", "span-1", 1);
    sdk->logger()->fatal("no attributes", nullptr);

    // The third record is waited for before anything is indexed, and the ASSERT stops the test if
    // it never came.
    const std::vector<DideDorLogRecord> records = seen.waitFor(3);
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[2].attributes, nlohmann::json::object()) << "null attributes are none";
    const DideDorLogRecord& padded = records[0];
    EXPECT_EQ(padded.body, "  padded body\n");
    EXPECT_EQ(padded.level, DideDorLogSeverity::info);
    EXPECT_EQ(padded.attributes, nlohmann::json::object());
    EXPECT_EQ(padded.featureFlagKeys, (std::vector<std::string>{"a", "c"}));
    EXPECT_EQ(padded.distinctId, sdk->getDistinctId());
    EXPECT_EQ(padded.sessionId, sdk->getSessionId());
    EXPECT_EQ(padded.appState, "foreground");
    EXPECT_EQ(padded.screenName, std::nullopt) << "no screen was shown yet";
    EXPECT_EQ(records[1].screenName, "Home");
    EXPECT_FALSE(padded.timeUnixNano.empty());
    EXPECT_EQ(padded.observedTimeUnixNano, padded.timeUnixNano);
    EXPECT_EQ(padded.traceId, std::nullopt);

    const nlohmann::json sent = flushedRecords(*sdk);
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(sent[0]["body"], text("  padded body\n"));
    // The severity number of `error`; a warning has 13 in the test above.
    EXPECT_EQ(sent[1]["severityNumber"], 17);
    EXPECT_EQ(sent[1]["traceId"], "trace-1");
    EXPECT_EQ(sent[1]["spanId"], "span-1");
    EXPECT_EQ(sent[1]["flags"], 1);
}

TEST_F(FacadeLogsTest, ABeforeSendThatBlanksTheBodyDropsTheRecord) {
    auto config = makeLogsConfig();
    config->logs->setBeforeSend({[](DideDorLogRecord record) {
        // `rfind` with position 0 can only match at the very start, so this is a prefix test.
        if (record.body.rfind("secret", 0) == 0) {
            // Whitespace alone counts as an empty body, so the block can drop a record without
            // returning `nullopt`.
            record.body = " \n\t";
        }
        return std::optional(std::move(record));
    }});
    auto sdk = setUp(config);
    sdk->logger()->info("secret token 1234");
    sdk->logger()->info("kept");
    EXPECT_EQ(bodies(flushedRecords(*sdk)), std::vector<std::string>{"kept"});
}

// Levels outside trace to fatal have no name and no number in the request body: they are refused
// with a debug line, whether the caller or a before-send block set them, and nothing is queued.
TEST_F(FacadeLogsTest, LevelsOutOfRangeAndBlankBodiesAreRefusedWithADebugLine) {
    auto config = makeLogsConfig();
    config->logs->setBeforeSend({[](DideDorLogRecord record) {
        if (record.body == "raised by before-send") {
            // The record comes in as a valid `warn` and leaves with level 9, so it passes the
            // check on the caller's level and is refused by the one made after before-send.
            record.level = static_cast<DideDorLogSeverity>(9);
        }
        return std::optional(std::move(record));
    }});
    auto sdk = setUp(config);
    ::testing::internal::CaptureStderr();
    setDebugLogEnabled(true);
    // 6 is the first value above `fatal` (5), and -1 the first below `trace` (0).
    sdk->captureLog("too high", static_cast<DideDorLogSeverity>(6));
    sdk->captureLog("negative", static_cast<DideDorLogSeverity>(-1));
    sdk->captureLog("raised by before-send", DideDorLogSeverity::warn);
    sdk->captureLog(" \n ");
    setDebugLogEnabled(false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    for (const char* level : {"6", "-1", "9"}) {
        EXPECT_NE(log.find(std::string("[DideDor] captureLog: log level ") + level +
                           " is not one of 0 (trace) to 5 (fatal), dropping"),
                  std::string::npos)
            << level << "\n"
            << log;
    }
    EXPECT_NE(log.find("[DideDor] captureLog: empty body, dropping"), std::string::npos) << log;

    // `fatal` is the highest level still accepted. As the one record in the upload, it also shows
    // that none of the four refused lines was queued.
    sdk->logger()->fatal("kept");
    EXPECT_EQ(bodies(flushedRecords(*sdk)), std::vector<std::string>{"kept"});
}

// Attributes that are not an object have no keys to send: the line still goes, and the debug log
// says what was left out rather than losing it unseen. No attributes at all (null) say nothing.
TEST_F(FacadeLogsTest, AttributesThatAreNotAnObjectAreLeftOutWithADebugLine) {
    auto sdk = setUp(makeLogsConfig());
    // An array, a string and a number, each of which is valid JSON but has no keys.
    const nlohmann::json notObjects[] = {nlohmann::json::array({"user", 7}), "user=7", 7};
    ::testing::internal::CaptureStderr();
    setDebugLogEnabled(true);
    for (const nlohmann::json& attributes : notObjects) {
        sdk->captureLog("listed", DideDorLogSeverity::info, attributes);
    }
    sdk->captureLog("none", DideDorLogSeverity::info, nullptr);
    setDebugLogEnabled(false);
    const std::string log = ::testing::internal::GetCapturedStderr();
    const std::string line =
        "[DideDor] captureLog: attributes are not an object, sending the log without them";
    size_t lines = 0;
    // Counts the occurrences, each search starting one character after the last hit. Three are
    // expected for four calls, as the one with null attributes prints nothing.
    for (size_t at = log.find(line); at != std::string::npos; at = log.find(line, at + 1)) {
        ++lines;
    }
    EXPECT_EQ(lines, std::size(notObjects)) << log;
    EXPECT_EQ(bodies(flushedRecords(*sdk)), (std::vector<std::string>{"listed", "listed", "listed", "none"}));
}

// Log lines from other encodings (a file name, a message from a library) reach the service with
// U+FFFD in place of each bad byte: neither thrown on the caller's thread nor dropped.
TEST_F(FacadeLogsTest, TextsThatAreNotUtf8AreRepairedNotDropped) {
    auto config = makeLogsConfig();
    config->logs->setBeforeSend({[](DideDorLogRecord record) {
        // Set in the block and not by the caller, so the test shows that texts are repaired after
        // before-send has run.
        record.traceId = "tr\xC3";
        return std::optional(std::move(record));
    }});
    auto sdk = setUp(config);
    // Bad bytes sit in the body, a value, a key and a nested list. A hex escape in C++ takes in
    // every hex digit that follows, so the character after each one must not be a digit or a
    // letter from a to f.
    sdk->logger()->error("caf\xE9 closed", {{"path", "/tmp/\xFF.txt"}, {"k\xFE", {"ok", "b\xC0"}}});

    const nlohmann::json sent = flushedRecords(*sdk);
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0]["body"], text("caf\uFFFD closed"));
    EXPECT_EQ(sent[0]["traceId"], "tr\uFFFD");
    nlohmann::json attributes = nlohmann::json::object();
    // The pairs are gathered into an object so that they can be looked up by key, whatever their
    // order.
    for (const nlohmann::json& member : sent[0]["attributes"]) {
        attributes[member["key"].get<std::string>()] = member["value"];
    }
    EXPECT_EQ(attributes["path"], text("/tmp/\uFFFD.txt"));
    EXPECT_EQ(attributes["k\uFFFD"],
              nlohmann::json({{"arrayValue", {{"values", {text("ok"), text("b\uFFFD")}}}}}));
}

TEST_F(FacadeLogsTest, NothingIsQueuedWhileOptedOutAndTheLoggerFollowsTheSdksLife) {
    auto sdk = setUp(makeLogsConfig());
    sdk->optOut();
    // The logger is still there while opted out, but the line is discarded and not kept for later:
    // only "opted in" arrives.
    sdk->logger()->warn("while opted out");
    sdk->optIn();
    sdk->logger()->warn("opted in");
    EXPECT_EQ(bodies(flushedRecords(*sdk)), std::vector<std::string>{"opted in"});

    // Held on its own, so the logger outlives both `close()` and the SDK, and the calls after each
    // of them must do nothing without failing.
    const std::shared_ptr<DideDorLogger> logger = sdk->logger();
    sdk->close();
    EXPECT_EQ(sdk->logger(), nullptr);
    logger->warn("after close");
    sdk.reset();
    EXPECT_EQ(logger->sdk(), nullptr) << "the logger never keeps the SDK alive";
    logger->warn("after release");
}

// The child writes its lines through the SDK's logger and is killed once they are on disk, before
// any upload; the next set-up with the same token sends every one of them.
TEST_F(FacadeLogsTest, LogsSurviveAKilledProcessAndTheNextSetUpSendsThem) {
    Child child({"logs", server.baseUrl()}, false);
    // The child's word that its lines are written. Killing it before that could lose some of them.
    ASSERT_EQ(child.readLine(), "captured");
    child.killNow();
    // Nothing has been uploaded yet, so what arrives below can only have come from the disk.
    EXPECT_TRUE(server.control().analytics().uploads("logs").empty());

    // Has to be the token the child uses, or this set-up would not find its lines. All 30 stay
    // below the threshold of 1000 and go out in one flush, in the order they were written.
    auto sdk = setUp(makeLogsConfig("persistence-project"));
    std::vector<std::string> expected;
    for (int index = 0; index < 30; ++index) {
        expected.push_back("killed-" + std::to_string(index));
    }
    EXPECT_EQ(bodies(flushedRecords(*sdk)), expected);
}

// Log lines on several threads while the instance closes and is set up again: a line keeps the
// logs queue it started with, so none is freed under it (run under tsan and asan).
TEST_F(FacadeLogsTest, LogLinesRacingCloseAndSetUpUseNoFreedQueue) {
    auto sdk = setUp(makeLogsConfig());
    std::atomic<bool> done{false};
    std::vector<std::thread> logging;
    for (int thread = 0; thread < 4; ++thread) {
        logging.emplace_back([&] {
            while (!done) {
                sdk->captureLog("line", DideDorLogSeverity::debug, {{"n", 1}});
            }
        });
    }
    for (int cycle = 0; cycle < 20; ++cycle) {
        sdk->close();
        // Called without an API factory, so from the first cycle on the SDK's default client is
        // used and `logsAnswers` hears nothing. The test waits for no upload and so doesn't need
        // it.
        sdk->setup(makeLogsConfig());
    }
    done = true;
    for (std::thread& thread : logging) {
        thread.join();
    }
    // `close()` leaves no logger, so having one shows that the last set-up completed.
    EXPECT_NE(sdk->logger(), nullptr);
}

}  // namespace
}  // namespace didedor::testing
