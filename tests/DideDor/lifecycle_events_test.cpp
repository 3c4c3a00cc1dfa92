// The lifecycle integration's decisions: install or update, opened and backgrounded, build
// numbers on the wire and the deep-link properties.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "DideDor/integrations/lifecycle_events.h"

namespace didedor {
namespace {

using nlohmann::json;

TEST(LifecycleEvents, BuildsThatAreWholeIntegersAreSentAsNumbers) {
    // The JSON type matters as much as the digits, since a json 42 and a json "42" compare
    // unequal. One sign followed by digits alone counts as a number; blanks are not trimmed.
    // 9223372036854775807 is the largest int64_t, so the value one above it stays text instead of
    // overflowing.
    const std::vector<std::pair<std::string, json>> cases = {
        {"42", 42},
        {"+7", 7},
        {"-3", -3},
        {"9223372036854775807", INT64_MAX},
        {"9223372036854775808", "9223372036854775808"},
        {"1.2.3", "1.2.3"},
        {"", ""},
        {"+", "+"},
        {"+-1", "+-1"},
        {"42a", "42a"},
        {" 42", " 42"},
    };
    for (const auto& [build, expected] : cases) {
        EXPECT_EQ(buildValue(build), expected) << build;
    }
}

TEST(LifecycleEvents, TheStoredBuildDecidesBetweenInstalledUpdatedAndNothing) {
    const DideDorAppVersion current{"1.1", "42"};

    // The second argument is what the previous run stored. A missing build means installed even
    // though a version, 1.0, is there: the build alone decides.
    const auto installed = installOrUpdateEvent(current, {"1.0", std::nullopt});
    ASSERT_TRUE(installed);
    EXPECT_EQ(installed->name, "Application Installed");
    EXPECT_EQ(installed->properties, (json{{"version", "1.1"}, {"build", 42}}));

    // Stored build 41 against current 42 makes an update. Both builds go out as numbers, converted
    // in the same way as in the test above.
    const auto updated = installOrUpdateEvent(current, {"1.0", "41"});
    ASSERT_TRUE(updated);
    EXPECT_EQ(updated->name, "Application Updated");
    EXPECT_EQ(updated->properties,
              (json{{"previous_version", "1.0"}, {"previous_build", 41}, {"version", "1.1"}, {"build", 42}}));

    // The version moved from 1.1 to 1.2 but the build is still 42, so there is nothing to report.
    EXPECT_FALSE(installOrUpdateEvent({"1.2", "42"}, {"1.1", "42"}));

    // Absent versions leave their keys out rather than sending null. The two builds are converted
    // separately, so one event can hold the number 7 next to the text "1.2.3".
    const auto noVersions = installOrUpdateEvent({std::nullopt, "1.2.3"}, {std::nullopt, "7"});
    ASSERT_TRUE(noVersions);
    EXPECT_EQ(noVersions->properties, (json{{"previous_build", 7}, {"build", "1.2.3"}}));
}

TEST(LifecycleEvents, OpenedFollowsAResignationAndCarriesTheVersionOnlyOnTheFreshLaunch) {
    DideDorAppLifecycleEventState state;
    const DideDorAppVersion app{"1.1", "42"};

    EXPECT_FALSE(state.enteredBackground(true));  // starts in the background
    const auto first = state.becameActive(true, app);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->name, "Application Opened");
    EXPECT_EQ(first->properties, (json{{"from_background", false}, {"version", "1.1"}, {"build", 42}}));
    // A second activation with no background in between is not another opening.
    EXPECT_FALSE(state.becameActive(true, app));

    const auto backgrounded = state.enteredBackground(true);
    ASSERT_TRUE(backgrounded);
    EXPECT_EQ(backgrounded->name, "Application Backgrounded");
    EXPECT_TRUE(backgrounded->properties.empty());
    EXPECT_FALSE(state.enteredBackground(true));

    // Once an opening has been sent, later ones carry from_background true and no version or
    // build.
    const auto again = state.becameActive(true, app);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->properties, (json{{"from_background", true}}));
}

TEST(LifecycleEvents, WithCaptureOffTheFlagsMoveButTheFreshLaunchIsKeptForTheFirstSentOpen) {
    DideDorAppLifecycleEventState state;
    const DideDorAppVersion app{"1.1", std::nullopt};
    // With capture off the state still moves to the foreground, which is why the next call, with
    // capture on, returns nothing. The move to the background is silent as well, and the opening
    // after it is the first one sent, so it still says from_background false and carries the
    // version.
    EXPECT_FALSE(state.becameActive(false, app));
    EXPECT_FALSE(state.becameActive(true, app));  // already in the foreground
    EXPECT_FALSE(state.enteredBackground(false));
    const auto opened = state.becameActive(true, app);
    ASSERT_TRUE(opened);
    EXPECT_EQ(opened->properties, (json{{"from_background", false}, {"version", "1.1"}}));
}

// The host may report from several threads; one activation wins, one resignation wins.
TEST(LifecycleEvents, RacingReportsOpenAndBackgroundOnce) {
    // All threads of both rounds share this one state, so checking and changing its flags has to
    // be a single step. If two threads could both see "not active yet", opened would end above 1.
    DideDorAppLifecycleEventState state;
    std::atomic<int> opened{0};
    std::atomic<int> backgrounded{0};
    std::vector<std::thread> threads;
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] { opened += state.becameActive(true, {"1.0", "1"}) ? 1 : 0; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    // The joined threads must go before the vector is filled again: the second join loop would
    // otherwise call join on them once more, which throws std::system_error.
    threads.clear();
    // This round starts only after every activation has been joined. A resignation that ran before
    // the activation would find the state in the background and return nothing.
    for (int thread = 0; thread < 8; ++thread) {
        threads.emplace_back([&] { backgrounded += state.enteredBackground(true) ? 1 : 0; });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(backgrounded, 1);
}

TEST(LifecycleEvents, DeepLinkPropertiesNameTheReferringDomainOnlyForAReferrerWithAHost) {
    EXPECT_EQ(deepLinkProperties("tavlen://open?x=1", std::nullopt), (json{{"url", "tavlen://open?x=1"}}));
    // about:blank parses to no host, so the referrer is passed on unchanged and $referring_domain
    // is left out instead of being sent empty.
    EXPECT_EQ(deepLinkProperties("tavlen://open", "about:blank"),
              (json{{"url", "tavlen://open"}, {"$referrer", "about:blank"}}));
    EXPECT_EQ(deepLinkProperties("tavlen://open", "https://example.org/page"),
              (json{{"url", "tavlen://open"},
                    {"$referrer", "https://example.org/page"},
                    {"$referring_domain", "example.org"}}));
}

}  // namespace
}  // namespace didedor
