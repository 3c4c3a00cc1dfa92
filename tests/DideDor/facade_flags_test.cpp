// The feature-flag facade against the service double: reads, "$feature_flag_called" once per
// flag and value, reloads and the feature-usage events.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DideDor/facade/flag_call_ledger.h"
#include "tests/DideDor/identity_test_support.h"

namespace didedor::testing {
namespace {

using FacadeFlagsTest = IdentityFacadeTest;

// The two entries differ in what they hold. "color" has a variant, so reading it gives the text
// "blue", and its payload is JSON written as a string. "beta" has no variant, so reading it gives
// true. Only "color" has a reason and only "beta" has has_experiment, so the tests can check a
// reported key and an omitted one with the same data.
const nlohmann::json kColorAndBeta = {
    {"color",
     {{"key", "color"},
      {"enabled", true},
      {"variant", "blue"},
      {"reason", {{"description", "Matched condition set 1"}}},
      {"metadata", {{"id", 7}, {"version", 2}, {"payload", R"({"hex":"#00f"})"}}}}},
    {"beta",
     {{"key", "beta"},
      {"enabled", true},
      {"metadata", {{"id", 3}, {"version", 1}, {"has_experiment", true}}}}},
};

// Events are matched by their place in the batch, so the order of the calls is part of the test:
// identify, group, the two flags read, then the capture. Moving a call, or adding one that
// captures, shifts the indexes below.
TEST_F(FacadeFlagsTest, IdentifyGroupAndFlagReadsReachTheServiceAsTheirEvents) {
    serveFlags(kColorAndBeta);
    auto sdk = makeSdk();
    const std::string anonymousId = sdk->getAnonymousId();

    sdk->identify("user-1", {{"plan", "pro"}}, {{"first_seen", "2026-12-01"}});
    sdk->group("company", "acme", {{"name", "Acme"}});
    // Comes after identify and group so that the last flags request names the user and the group,
    // and before the reads so that they find values.
    loadFlags(*sdk);
    EXPECT_EQ(sdk->getFeatureFlag("color"), "blue");
    EXPECT_EQ(sdk->getFeatureFlag("color"), "blue");
    EXPECT_TRUE(sdk->isFeatureEnabled("beta"));
    sdk->capture("rewrite_started");
    sdk->flush();
    answers->waitFor(1);

    const auto batch = server.control().analytics().batchEvents();
    // One "$identify", one "$groupidentify", one report each for "color" and "beta", and
    // "rewrite_started" make five; a sixth would mean the repeated read of "color" was reported
    // too. The check stops the test on failure because the lines below index up to 4.
    ASSERT_EQ(batch.size(), 5u);
    const nlohmann::json& identify = batch[0];
    EXPECT_EQ(identify["event"], "$identify");
    EXPECT_EQ(identify["distinct_id"], "user-1");
    EXPECT_EQ(identify["properties"]["$anon_distinct_id"], anonymousId);
    EXPECT_EQ(identify["properties"]["$set"], nlohmann::json({{"plan", "pro"}}));
    EXPECT_EQ(identify["properties"]["$set_once"], nlohmann::json({{"first_seen", "2026-12-01"}}));

    const nlohmann::json& group = batch[1];
    EXPECT_EQ(group["event"], "$groupidentify");
    EXPECT_EQ(group["distinct_id"], "user-1");
    EXPECT_EQ(group["properties"]["$group_type"], "company");
    EXPECT_EQ(group["properties"]["$group_key"], "acme");
    EXPECT_EQ(group["properties"]["$group_set"], nlohmann::json({{"name", "Acme"}}));
    EXPECT_EQ(group["properties"]["$groups"], nlohmann::json({{"company", "acme"}}));

    const nlohmann::json color = batch[2]["properties"];
    EXPECT_EQ(batch[2]["event"], "$feature_flag_called");
    EXPECT_EQ(color["$feature_flag"], "color");
    EXPECT_EQ(color["$feature_flag_response"], "blue");
    EXPECT_EQ(color["$feature_flag_request_id"], "request-1");
    EXPECT_EQ(color["$feature_flag_evaluated_at"], 1'700'000'000);
    EXPECT_EQ(color["$feature_flag_reason"], "Matched condition set 1");
    EXPECT_EQ(color["$feature_flag_id"], 7);
    EXPECT_EQ(color["$feature_flag_version"], 2);
    // The answer says nothing of an experiment for "color", so the key is left out rather than
    // sent as false.
    EXPECT_FALSE(color.contains("$feature_flag_has_experiment"));
    const nlohmann::json beta = batch[3]["properties"];
    EXPECT_EQ(beta["$feature_flag"], "beta");
    EXPECT_EQ(beta["$feature_flag_response"], true);
    EXPECT_EQ(beta["$feature_flag_has_experiment"], true);
    EXPECT_FALSE(beta.contains("$feature_flag_reason"));

    const nlohmann::json later = batch[4]["properties"];
    EXPECT_EQ(later["$groups"], nlohmann::json({{"company", "acme"}}));
    EXPECT_EQ(later["$feature/color"], "blue");
    EXPECT_EQ(later["$feature/beta"], true);
    // JSON arrays compare by position, so the keys must come in alphabetical order, although
    // "color" was written first in the fixture.
    EXPECT_EQ(later["$active_feature_flags"], nlohmann::json({"beta", "color"}));

    // The flags were evaluated for the identified user in the group, with what the app told about both.
    const nlohmann::json request = flagsRequests().back();
    EXPECT_EQ(request["distinct_id"], "user-1");
    EXPECT_EQ(request["groups"], nlohmann::json({{"company", "acme"}}));
    EXPECT_EQ(request["group_properties"], nlohmann::json({{"company", {{"name", "Acme"}}}}));
    // What identify was given to set and to set once arrives in one flat object: "plan" from the
    // first, "first_seen" from the second.
    EXPECT_EQ(request["person_properties"]["plan"], "pro");
    EXPECT_EQ(request["person_properties"]["first_seen"], "2026-12-01");
}

TEST_F(FacadeFlagsTest, AFlagIsReportedOncePerValueAndAgainAfterReset) {
    serveFlags(kColorAndBeta);
    auto sdk = makeSdk();
    // Collects the response of each report recorded so far, so the expected lists only grow: a
    // read that reports adds one value at the end, a silent one leaves the list as it was.
    auto reportedValues = [this] {
        nlohmann::json values = nlohmann::json::array();
        for (const DideDorEvent& event : eventsNamed("$feature_flag_called")) {
            values.push_back(event.properties["$feature_flag_response"]);
        }
        return values;
    };
    loadFlags(*sdk);
    sdk->getFeatureFlag("color");
    // A different method reading the same value: both share one memory of what was reported, so
    // "blue" appears once.
    sdk->getFeatureFlagResult("color");
    EXPECT_EQ(reportedValues(), nlohmann::json({"blue"}));

    // A copy of the fixture with only the variant changed, so the next report can come from
    // nothing but the new value.
    nlohmann::json red = kColorAndBeta;
    red["color"]["variant"] = "red";
    serveFlags(red);
    loadFlags(*sdk);
    sdk->getFeatureFlag("color");
    serveFlags(kColorAndBeta);
    loadFlags(*sdk);
    sdk->getFeatureFlag("color");
    EXPECT_EQ(reportedValues(), nlohmann::json({"blue", "red"})) << "back to a value already reported";

    // Reset forgets the reported pairs, so "blue" counts as new and becomes the third entry.
    sdk->reset();
    loadFlags(*sdk);
    sdk->getFeatureFlag("color");
    EXPECT_EQ(reportedValues(), nlohmann::json({"blue", "red", "blue"}));

    sdk->close();
    auto config = makeConfig();
    // No flags are loaded after this set-up, and the read must still give "blue": the value comes
    // from what was kept across close, while the memory of reports was not kept.
    config->preloadFeatureFlags = false;
    config->disableRemoteConfigForTesting = true;
    sdk->setup(config, apiFactory());
    sdk->getFeatureFlag("color");
    EXPECT_EQ(reportedValues(), nlohmann::json({"blue", "red", "blue", "blue"}))
        << "closing forgets the reports too";
}

// A flag read whose event did not get into the queue has not been reported: the next read
// reports it.
TEST_F(FacadeFlagsTest, AFlagReadWhoseEventWasNotQueuedIsReportedByTheNextRead) {
    // The two ways a report is lost here: the SDK is opted out during the read, or the filter
    // drops the event. The name also goes into the project name, so each case runs under a project
    // of its own.
    struct Case {
        const char* name;
        bool optedOutDuringFirstRead;
        bool beforeSendDropsFirstReport;
    };
    const std::vector<Case> cases = {{"opted out", true, false}, {"dropped by before-send", false, true}};
    serveFlags(kColorAndBeta);
    for (const Case& failed : cases) {
        // Shared between this loop and the filter's copies, so it lives as long as the
        // configuration that holds them. It starts true only for the case where the filter is to
        // drop a report.
        auto dropNext = std::make_shared<std::atomic<bool>>(failed.beforeSendDropsFirstReport);
        auto sdk = makeSdk(
            [dropNext](DideDorConfig& config) {
                config.beforeSend->set({[dropNext](DideDorEvent event) -> std::optional<DideDorEvent> {
                    // The exchange reads and clears the flag in one step, so one report is dropped
                    // and later ones pass. The name is tested first; otherwise another event could
                    // use up the single drop.
                    if (event.event == "$feature_flag_called" && dropNext->exchange(false)) {
                        return std::nullopt;
                    }
                    return event;
                }});
            },
            std::string("project-") + failed.name);
        loadFlags(*sdk);
        // Counted as a difference from here, so reports recorded for an earlier case do not
        // matter.
        const size_t before = eventsNamed("$feature_flag_called").size();
        if (failed.optedOutDuringFirstRead) {
            sdk->optOut();
        }
        EXPECT_EQ(sdk->getFeatureFlag("color"), "blue") << failed.name;
        // Runs in both cases; the opted-out one needs it before the next read can be reported.
        sdk->optIn();
        EXPECT_EQ(eventsNamed("$feature_flag_called").size(), before) << failed.name;
        sdk->getFeatureFlag("color");
        // The second read must stay silent: once a report is queued, the value counts as reported,
        // hence before + 1 and not + 2.
        sdk->getFeatureFlag("color");
        EXPECT_EQ(eventsNamed("$feature_flag_called").size(), before + 1) << failed.name;
    }
}

TEST_F(FacadeFlagsTest, ReadsThatDoNotReport) {
    serveFlags(kColorAndBeta);
    // With reporting off in the configuration, the two plain reads stay silent; passing true as
    // the second argument overrides that for one read, which is the only report expected from this
    // whole test.
    auto quiet = makeSdk([](DideDorConfig& config) { config.sendFeatureFlagEvent = false; }, "project-quiet");
    loadFlags(*quiet);
    EXPECT_EQ(quiet->getFeatureFlag("color"), "blue");
    EXPECT_TRUE(quiet->isFeatureEnabled("beta"));
    EXPECT_EQ(quiet->getFeatureFlag("color", true), "blue") << "asked for explicitly";

    auto sdk = makeSdk();
    loadFlags(*sdk);
    // The reverse override: reporting is on by configuration here, and false silences this one
    // read. Reading a payload does not report either.
    EXPECT_EQ(sdk->getFeatureFlag("beta", false), true);
    EXPECT_EQ(sdk->getFeatureFlagPayload("color"), nlohmann::json({{"hex", "#00f"}}));
    const auto reported = eventsNamed("$feature_flag_called");
    // Both SDKs' events are counted together. The single report names "color", so it is the
    // explicit read made on the quiet SDK.
    ASSERT_EQ(reported.size(), 1u);
    EXPECT_EQ(reported[0].properties["$feature_flag"], "color");
}

TEST_F(FacadeFlagsTest, AnUnknownFlagIsReportedOnceWithANullResponseAndNoRequestId) {
    // No flags are served or loaded, so both reads find nothing. They share the same absent value,
    // which is why two reads give one report.
    auto sdk = makeSdk();
    EXPECT_EQ(sdk->getFeatureFlag("missing"), std::nullopt);
    EXPECT_FALSE(sdk->isFeatureEnabled("missing"));
    const auto reported = eventsNamed("$feature_flag_called");
    ASSERT_EQ(reported.size(), 1u);
    // The response key is present and holds null, whereas the evaluation time below is missing
    // altogether.
    EXPECT_TRUE(reported[0].properties["$feature_flag_response"].is_null());
    EXPECT_EQ(reported[0].properties["$feature_flag_request_id"], "");
    EXPECT_FALSE(reported[0].properties.contains("$feature_flag_evaluated_at"));
}

// A flag key in another encoding (read from an old settings file) still names its flag in the
// read's report and in a usage event, with U+FFFD for each bad byte, rather than leaving the
// service an event about no flag.
TEST_F(FacadeFlagsTest, AFlagKeyThatIsNotUtf8IsSentRepaired) {
    auto sdk = makeSdk();
    // In "caf\xE9-banner" the hyphen ends the hex escape; a letter from a to f there would be
    // taken as more of its digits. E9 needs two continuation bytes that do not follow, FF never
    // occurs in UTF-8, and C3 is cut off before its second byte, so each gives one U+FFFD.
    for (const char* key : {"caf\xE9-banner", "\xFF", "ok\xC3"}) {
        sdk->getFeatureFlag(key);
    }
    // The variant is passed in because the flag is unknown, and a usage event for an unknown flag
    // without a variant is skipped.
    sdk->captureFeatureView("caf\xE9-banner", "shown");
    sdk->flush();
    answers->waitFor(1);
    const auto batch = server.control().analytics().batchEvents();
    ASSERT_EQ(batch.size(), 4u);
    std::vector<std::string> reported;
    for (size_t index = 0; index < 3; ++index) {
        // Reading with a default turns a missing key into "(none)" in the comparison, instead of
        // indexing a key that may not exist.
        reported.push_back(batch[index]["properties"].value("$feature_flag", "(none)"));
    }
    EXPECT_EQ(reported, (std::vector<std::string>{"caf\uFFFD-banner", "\uFFFD", "ok\uFFFD"}));
    const nlohmann::json& view = batch[3]["properties"];
    EXPECT_EQ(view.value("feature_flag", "(none)"), "caf\uFFFD-banner");
    // The flag key is also part of a property name here, and the name must carry the same repair
    // as the value.
    EXPECT_EQ(view["$set"], nlohmann::json({{"$feature_view/caf\uFFFD-banner", "shown"}}));
}

TEST_F(FacadeFlagsTest, IsFeatureEnabledFollowsTheFlagsValue) {
    // "empty-variant" is the edge case: its value is an empty text, yet the flag is on, so enabled
    // must not be decided by whether the text is empty.
    serveFlags({{"empty-variant", {{"enabled", true}, {"variant", ""}}},
                {"on", {{"enabled", true}}},
                {"off", {{"enabled", false}}}});
    auto sdk = makeSdk();
    loadFlags(*sdk);
    const std::vector<std::pair<std::string, bool>> cases = {
        {"empty-variant", true}, {"on", true}, {"off", false}, {"missing", false}};
    for (const auto& [key, enabled] : cases) {
        EXPECT_EQ(sdk->isFeatureEnabled(key, false), enabled) << key;
    }
    const auto all = sdk->getAllFeatureFlags();
    ASSERT_TRUE(all);
    // The disabled flag is among the three; "missing" is not, although it has just been read.
    EXPECT_EQ(all->size(), 3u);
}

TEST_F(FacadeFlagsTest, EveryEventCarriesTheCachedFlagsAndTheCallersFlagKeysWin) {
    // "b" is off, so it still travels as "$feature/b" with false but is absent from the list of
    // active flags.
    serveFlags({{"a", {{"enabled", true}}},
                {"b", {{"enabled", false}}},
                {"c", {{"enabled", true}, {"variant", "v"}}}});
    auto sdk = makeSdk();
    loadFlags(*sdk);
    sdk->capture("plain");
    // The caller's list replaces the computed one whole: the result is "mine" alone, not "mine"
    // joined with "a" and "c".
    sdk->capture("overriding", {{"$feature/a", "mine"}, {"$active_feature_flags", {"mine"}}});

    const nlohmann::json plain = eventsNamed("plain")[0].properties;
    EXPECT_EQ(plain["$feature/a"], true);
    EXPECT_EQ(plain["$feature/b"], false);
    EXPECT_EQ(plain["$feature/c"], "v");
    EXPECT_EQ(plain["$active_feature_flags"], nlohmann::json({"a", "c"}));
    const nlohmann::json overriding = eventsNamed("overriding")[0].properties;
    EXPECT_EQ(overriding["$feature/a"], "mine");
    EXPECT_EQ(overriding["$active_feature_flags"], nlohmann::json({"mine"}));
}

// The request id and evaluation time of the last flags answer are kept in the key files and
// reported after a restart, before any new answer arrived.
TEST_F(FacadeFlagsTest, AFlagReadAfterARestartReportsTheStoredRequestId) {
    serveFlags(kColorAndBeta);
    auto sdk = makeSdk();
    loadFlags(*sdk);
    sdk->close();
    // This releases the pointer, so the next SDK starts from the files alone. Writing sdk->reset()
    // instead would reset the identity, a different operation.
    sdk.reset();

    auto restarted = makeSdk();
    EXPECT_EQ(restarted->getFeatureFlag("color"), "blue");
    const auto reported = eventsNamed("$feature_flag_called");
    ASSERT_EQ(reported.size(), 1u);
    const nlohmann::json& properties = reported[0].properties;
    EXPECT_EQ(properties.value("$feature_flag_request_id", ""), "request-1");
    // The default 0 makes this an int, and 1,700,000,000 still fits in 32 bits, where the limit is
    // 2,147,483,647.
    EXPECT_EQ(properties.value("$feature_flag_evaluated_at", 0), 1'700'000'000);
    EXPECT_EQ(properties.value("$feature_flag_reason", ""), "Matched condition set 1");
}

TEST_F(FacadeFlagsTest, EightThreadsReadingOneFlagReportItOnce) {
    serveFlags(kColorAndBeta);
    auto sdk = makeSdk();
    // The flags must be loaded before the threads start: a read that found no value would report
    // null, a second pair beside "blue", and the count would no longer be one.
    loadFlags(*sdk);
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&sdk] { sdk->isFeatureEnabled("color"); });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(eventsNamed("$feature_flag_called").size(), 1u);
}

TEST_F(FacadeFlagsTest, BeforeSetUpFlagReadsAreEmptyAndAReloadCallsBackAtOnce) {
    DideDorSDK sdk;
    bool calledBack = false;
    // The callback writes a plain local that the next line reads without waiting, so it has to run
    // before reloadFeatureFlags returns.
    sdk.reloadFeatureFlags([&calledBack] { calledBack = true; });
    EXPECT_TRUE(calledBack);
    EXPECT_EQ(sdk.getFeatureFlag("color"), std::nullopt);
    EXPECT_FALSE(sdk.isFeatureEnabled("color"));
    EXPECT_EQ(sdk.getAllFeatureFlags(), std::nullopt);
}

TEST_F(FacadeFlagsTest, FeatureUsageEventsCarryTheFlagAndSetItsValueOnThePerson) {
    serveFlags(kColorAndBeta);
    auto sdk = makeSdk();
    loadFlags(*sdk);
    sdk->captureFeatureInteraction("beta");
    sdk->captureFeatureView("color");
    // Skipped, since there is neither a cached value nor a given variant; the next call supplies
    // one and is sent. Four calls therefore give three events.
    sdk->captureFeatureView("missing");
    sdk->captureFeatureView("missing", "given");

    EXPECT_EQ(eventNames(),
              (std::vector<std::string>{"$feature_interaction", "$feature_view", "$feature_view"}))
        << "usage events do not report the flag call, and an unknown flag without a variant is skipped";
    // The this-> is needed: inside its own initialiser, the bare name would already mean the local
    // variable.
    const auto events = this->events->values();
    EXPECT_EQ(events[0].properties["feature_flag"], "beta");
    // The value of "beta" is true and not a text, so there is no variant to send, and the person
    // property is set to true.
    EXPECT_FALSE(events[0].properties.contains("feature_flag_variant"));
    EXPECT_EQ(events[0].properties["$set"], nlohmann::json({{"$feature_interaction/beta", true}}));
    EXPECT_EQ(events[1].properties["feature_flag_variant"], "blue");
    EXPECT_EQ(events[1].properties["$set"], nlohmann::json({{"$feature_view/color", "blue"}}));
    EXPECT_EQ(events[2].properties["feature_flag_variant"], "given");
}

// A claim given back after the ledger was cleared must not free a newer claim of the same pair.
TEST(FlagCallLedgerTest, AClaimFromBeforeAClearDoesNotReleaseANewerOne) {
    FlagCallLedger ledger;
    const auto stale = ledger.claim("color", "blue");
    ASSERT_TRUE(stale);
    ledger.clear();
    const auto current = ledger.claim("color", "blue");
    ASSERT_TRUE(current);
    // The stale claim names the same pair as the current one, so the ledger has to tell claims
    // apart by more than flag and value; otherwise this would free the current claim and the next
    // line would succeed.
    ledger.settle(*stale, false);
    EXPECT_FALSE(ledger.claim("color", "blue")) << "the newer claim still holds";
    // Settling with false gives the claim back, so the pair can be claimed once more, and only
    // once.
    ledger.settle(*current, false);
    EXPECT_TRUE(ledger.claim("color", "blue"));
    EXPECT_FALSE(ledger.claim("color", "blue"));
    EXPECT_TRUE(ledger.claim("color", nullptr)) << "an absent value is a value of its own";
    EXPECT_TRUE(ledger.claim("color", true));
    EXPECT_TRUE(ledger.claim("size", 3));
    EXPECT_TRUE(ledger.claim("size", 3)) << "only absent values, Booleans and texts equal themselves";
}

}  // namespace
}  // namespace didedor::testing
