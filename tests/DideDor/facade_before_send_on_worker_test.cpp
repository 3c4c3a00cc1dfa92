// Before-send run on the event queue's worker, where the host allows it: what it removes or drops
// never reaches disk or the service, order holds, the naming checks and the routing by name apply
// to what it gives back, and whatever reads the event on the capturing thread keeps it there.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "DideDor/platform/files.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

constexpr char kSecret[] = "text the filter removes";

// Edits, renames or drops each event by its name, as a host's privacy filter does.
std::optional<DideDorEvent> hostFilter(DideDorEvent event) {
    if (event.event == "dropped") {
        return std::nullopt;
    }
    event.properties.erase("secret");
    if (event.event == "renamed to nothing") {
        event.event.clear();
    }
    if (event.event == "loses its distinct id") {
        event.distinctId.clear();
    }
    if (event.event == "becomes a replay event") {
        event.event = "$snapshot";
    }
    return event;
}

// Every file under `folder` whose bytes hold `text`. A file gone before it is read (the temporary
// of an atomic write the flags or the settings make meanwhile) held nothing of the events.
std::vector<std::filesystem::path> filesHolding(const std::filesystem::path& folder,
                                                const std::string& text) {
    std::vector<std::filesystem::path> holding;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
        std::error_code notAFile;
        std::string bytes;
        if (entry.is_regular_file(notAFile) && !readWholeFile(entry.path(), bytes) &&
            bytes.find(text) != std::string::npos) {
            holding.push_back(entry.path());
        }
    }
    return holding;
}

class BeforeSendOnWorkerTest : public FacadeTest {
protected:
    std::shared_ptr<DideDorConfig> makeWorkerConfig() {
        auto config = makeConfig();
        config->beforeSendMayRunOnWorker = true;
        config->setBeforeSend({[threads = filterThreads](DideDorEvent event) {
            threads.add(std::this_thread::get_id());
            return hostFilter(std::move(event));
        }});
        return config;
    }

    Recorder<std::thread::id> filterThreads;
};

// The events are written by close() before anything is sent, so what the files hold is what the
// filter let through; a new set-up then sends them.
TEST_F(BeforeSendOnWorkerTest, WhatTheFilterRemovesOrDropsIsNeitherWrittenNorSentAndOrderHolds) {
    auto sdk = DideDorSDK::with(makeWorkerConfig(), apiFactory());
    sdk->capture("before", {{"secret", kSecret}, {"kept", "yes"}});
    sdk->capture("dropped", {{"mark", "dropped-event"}});
    sdk->capture("");
    sdk->capture("renamed to nothing");
    sdk->capture("loses its distinct id", {{"secret", kSecret}});
    sdk->capture("given an empty distinct id", nlohmann::json::object(), std::string());
    sdk->capture("becomes a replay event", {{"secret", kSecret}, {"mark", "replay"}});
    sdk->capture("after", {{"secret", kSecret}});
    const std::string distinctId = sdk->getDistinctId();
    sdk->close();

    for (const std::thread::id thread : filterThreads.values()) {
        EXPECT_NE(thread, std::this_thread::get_id()) << "the filter ran on the capturing thread";
    }
    EXPECT_EQ(filesHolding(home.path(), kSecret), std::vector<std::filesystem::path>{});
    EXPECT_EQ(filesHolding(home.path(), "dropped-event"), std::vector<std::filesystem::path>{});

    sdk->setup(makeWorkerConfig(), apiFactory());
    sdk->flush();
    for (const DideDorUploadInfo& answer : answers->waitFor(2)) {
        ASSERT_EQ(answer.statusCode, 200) << "an upload failed: what arrived says nothing of the filter";
    }
    sdk->close();

    std::vector<std::string> names;
    for (const nlohmann::json& event : server.control().analytics().batchEvents()) {
        names.push_back(event["event"]);
        EXPECT_EQ(event["distinct_id"], distinctId) << event.dump();
        EXPECT_FALSE(event["properties"].contains("secret")) << event.dump();
    }
    EXPECT_EQ(names, (std::vector<std::string>{"before", "loses its distinct id",
                                               "given an empty distinct id", "after"}));
    const auto snapshots = server.control().analytics().uploads("snapshot");
    ASSERT_EQ(snapshots.size(), 1u) << "routing reads the name the filter gave back";
    ASSERT_EQ(snapshots[0].body.size(), 1u);
    EXPECT_EQ(snapshots[0].body[0]["properties"]["mark"], "replay");
    EXPECT_FALSE(snapshots[0].body[0]["properties"].contains("secret"));
}

// Without the host's leave, with a captured-event handler that reads the event, and for events
// whose keeping the capture must know (person properties fed to the flags), the filter runs inside
// the capture.
TEST_F(BeforeSendOnWorkerTest, TheFilterRunsOnTheCapturingThreadWhereAnythingThereDependsOnIt) {
    struct Case {
        const char* name;
        bool allowed;
        bool handler;
        bool personProperties;
        bool onCapturingThread;
    };
    for (const Case& c :
         {Case{"allowed", true, false, false, false}, Case{"not allowed", false, false, false, true},
          Case{"a handler reads the event", true, true, false, true},
          Case{"person properties", true, false, true, true}}) {
        SCOPED_TRACE(c.name);
        auto config = makeWorkerConfig();
        config->beforeSendMayRunOnWorker = c.allowed;
        auto sdk = DideDorSDK::with(config, apiFactory());
        const auto handler = c.handler ? sdk->onEventCaptured.subscribe([](const DideDorEvent&) {}) : nullptr;
        const size_t before = filterThreads.values().size();
        const DideDorSDK::PersonUpdate person{.userProperties = c.personProperties
                                                                    ? nlohmann::json{{"plan", "team"}}
                                                                    : nlohmann::json::object(),
                                              .userPropertiesSetOnce = nlohmann::json::object(),
                                              .groups = {}};
        sdk->capture("event", nlohmann::json::object(), person);
        sdk->close();

        const auto threads = filterThreads.values();
        ASSERT_EQ(threads.size(), before + 1);
        EXPECT_EQ(threads.back() == std::this_thread::get_id(), c.onCapturingThread);
    }
}

}  // namespace
}  // namespace didedor::testing
