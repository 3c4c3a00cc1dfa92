// Person and super properties, alias and the event-context announcement of the SDK facade.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include "DideDor/core/storage.h"
#include "DideDor/core/utilities.h"
#include "DideDor/transport/bounded_json.h"
#include "tests/DideDor/file_modes_bind_this_thread.h"
#include "tests/DideDor/identity_test_support.h"

namespace didedor::testing {
namespace {

namespace fs = std::filesystem;

using FacadePersonTest = IdentityFacadeTest;

// Five calls are expected to make three events: the first gives "$identify", its repeat nothing,
// plan "pro" gives a "$set", its repeat nothing, and the last call gives one "$set" that holds
// both kinds of properties.
TEST_F(FacadePersonTest, IdentifyingTheCurrentUserAgainSendsEachNewSetOfPropertiesOnce) {
    auto sdk = makeSdk();
    sdk->identify("user-1");
    sdk->identify("user-1");
    sdk->identify("user-1", {{"plan", "pro"}});
    sdk->identify("user-1", {{"plan", "pro"}});
    sdk->identify("user-1", {{"plan", "team"}}, {{"first_seen", "2026-12-01"}});

    EXPECT_EQ(eventNames(), (std::vector<std::string>{"$identify", "$set", "$set"}));
    const auto sets = eventsNamed("$set");
    // Stops the test here when the count is off, as the lines below index into the list.
    ASSERT_EQ(sets.size(), 2u);
    EXPECT_EQ(sets[0].distinctId, "user-1");
    EXPECT_EQ(sets[0].properties["$set"], nlohmann::json({{"plan", "pro"}}));
    EXPECT_EQ(sets[1].properties["$set"], nlohmann::json({{"plan", "team"}}));
    EXPECT_EQ(sets[1].properties["$set_once"], nlohmann::json({{"first_seen", "2026-12-01"}}));
}

// A "$set" that could not be sent does not make the same properties a duplicate: sent again
// later, they go out. Flags are evaluated with them even while opted out.
TEST_F(FacadePersonTest, PersonPropertiesRefusedWhileOptedOutAreSentWhenSetAgain) {
    auto sdk = makeSdk();
    sdk->optOut();
    sdk->setPersonProperties({{"plan", "pro"}});
    EXPECT_TRUE(eventsNamed("$set").empty());
    sdk->optIn();
    // Loaded before the properties are set again, so the plan in this request can only come from
    // the call made while opted out.
    loadFlags(*sdk);
    EXPECT_EQ(flagsRequests().back()["person_properties"]["plan"], "pro");

    sdk->setPersonProperties({{"plan", "pro"}});
    sdk->setPersonProperties({{"plan", "pro"}});
    // The first of the two equal calls goes out because the refused one did not count as sent; the
    // second is then a duplicate of the first.
    ASSERT_EQ(eventsNamed("$set").size(), 1u);
    EXPECT_EQ(eventsNamed("$set")[0].properties["$set"], nlohmann::json({{"plan", "pro"}}));
}

// Before-send may drop "$identify"; the user is identified all the same, and the flags and the
// announced context follow the new user.
TEST_F(FacadePersonTest, AnIdentifyWhoseEventIsDroppedKeepsTheNewIdentity) {
    auto sdk = makeSdk([](DideDorConfig& config) {
        // Returning nullopt drops an event. Others pass through unchanged, so "after" still
        // arrives below and shows that only "$identify" was held back.
        config.beforeSend->set({[](DideDorEvent event) -> std::optional<DideDorEvent> {
            return event.event == "$identify" ? std::nullopt : std::optional(std::move(event));
        }});
    });
    // The subscriber holds a copy of the recorder while the test reads this one, so the copies
    // have to share one list. Subscribing after makeSdk() keeps the announcement made during
    // set-up out of the count.
    const Recorder<nlohmann::json> contexts;
    const auto token = sdk->onEventContextChanged.subscribe(
        [contexts](const nlohmann::json& context) { contexts.add(context); });
    // Requests made up to here are left out by their count, which is also the index of the first
    // request that identify() causes.
    const size_t before = flagsRequests().size();
    sdk->identify("user-1");
    EXPECT_EQ(sdk->getDistinctId(), "user-1");
    ASSERT_EQ(contexts.values().size(), 1u);
    EXPECT_EQ(contexts.values()[0]["distinct_id"], "user-1");
    loadFlags(*sdk);
    const auto requests = flagsRequests();
    // One request comes from identify() itself and one from loadFlags(). The first of them already
    // has to carry the new user.
    ASSERT_EQ(requests.size() - before, 2u) << "identify reloaded the flags";
    EXPECT_EQ(requests[before]["distinct_id"], "user-1");
    sdk->capture("after");
    EXPECT_EQ(eventNames(), std::vector<std::string>{"after"});
    EXPECT_EQ(eventsNamed("after")[0].properties["$is_identified"], true);
}

// A value the SDK could not store, or could not read back once stored (nested too deep, text that
// is not UTF-8, a file larger than reads accept), is refused where the host hands it over, with a
// line that says so, naming what was refused with the bytes that are not UTF-8 written out: what
// was stored before stays, and after a restart the identity is still the one the stored files
// tell, so a later identify works.
TEST_F(FacadePersonTest, AValueTheStorageCouldNotKeepIsRefusedAndWhatIsStoredStays) {
    constexpr size_t kFileLimit = 4096;
    // As long as the whole file may be, so in a JSON file the quotes around it are enough to go
    // over the limit.
    const std::string tooLong(kFileLimit, 'x');
    const auto withSmallFiles = [&](DideDorConfig& config) {
        config.maxStoredFileBytesForTesting = kFileLimit;
    };
    auto sdk = makeSdk(withSmallFiles);
    // Has to be on before the calls below, since the test looks for their log lines.
    sdk->debug(true);
    const std::string anonymousId = sdk->getAnonymousId();
    ::testing::internal::CaptureStderr();
    // Each kind of value first gets a change that fits and then ones that are refused, so a
    // refusal that wiped or replaced the stored value would show after the restart.
    sdk->registerProperties({{"keep", 1}});
    // One level deeper than the limit. This item is dropped by itself with its own line, while the
    // long text below passes that check and is refused only when the whole set would be stored.
    sdk->registerProperties({{"deep", nestedArrays(kMaxPropertyDepth + 1)}});
    sdk->registerProperties({{"long", tooLong}});
    // The byte 0xFF occurs nowhere in valid UTF-8. The closing quote has to follow the escape
    // directly, as a hex escape takes in whatever hex digits come after it.
    sdk->registerProperties({{"key\xff", 1}});
    sdk->group("company", "acme");
    sdk->group("team", "key\xff");
    sdk->group("team", tooLong);
    sdk->setGroupPropertiesForFlags("company", {{"size", 12}});
    sdk->setGroupPropertiesForFlags("team\xff", {{"size", 3}});
    sdk->setGroupPropertiesForFlags("team", {{"motto", tooLong}});
    sdk->setPersonPropertiesForFlags({{"plan", "pro"}});
    sdk->setPersonPropertiesForFlags({{"motto", tooLong}});
    sdk->identify("user\xff\xfe");
    sdk->identify(tooLong);
    const std::string log = ::testing::internal::GetCapturedStderr();
    // Closed before the next launch is built, since the assignment below lets go of this instance
    // only after makeSdk() has returned the new one.
    sdk->close();
    // Each line is looked for anywhere in the log, so their order is not checked. The last one
    // shows how a long id is shortened: 64 of its 4096 bytes are printed and the remaining 4032
    // are given as a number.
    for (const std::string& line : std::vector<std::string>{
             "[DideDor] property: deep isn't serializable, dropping the item",
             "[DideDor] registerProperties call not allowed, the super properties could not be stored with "
             "them; "
             "the stored ones stay.",
             "[DideDor] property: key\\xFF isn't serializable, dropping the item",
             "[DideDor] group call not allowed, type or key is invalid: team key\\xFF",
             "[DideDor] group call not allowed, the groups could not be stored with it; the stored ones "
             "stay.",
             "[DideDor] setGroupPropertiesForFlags call not allowed, groupType is invalid: team\\xFF",
             "[DideDor] The properties for flags could not be stored with this change; the stored ones stay.",
             "[DideDor] identify call not allowed, distinctId is invalid: user\\xFF\\xFE",
             "[DideDor] identify call not allowed, distinctId is invalid: " + tooLong.substr(0, 64) +
                 "… (4032 more bytes)"}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // Refused bytes are written as text such as \xFF, so the log stays valid UTF-8 even though it
    // names values that are not.
    EXPECT_TRUE(isValidUtf8(log)) << log;

    // Built with the same small limit, so the second launch reads the files under the rule they
    // were written under.
    sdk = makeSdk(withSmallFiles);
    const auto after = captureAndLoadFlags(*sdk, "after a restart");
    ASSERT_TRUE(after);
    EXPECT_EQ(after->properties["keep"], 1);
    EXPECT_FALSE(after->properties.contains("deep"));
    EXPECT_FALSE(after->properties.contains("long"));
    EXPECT_EQ(after->properties["$groups"], nlohmann::json({{"company", "acme"}}));
    // Neither refused identify left a trace: the id is the anonymous one read before the refusals,
    // and the user still counts as not identified.
    EXPECT_EQ(after->distinctId, anonymousId);
    EXPECT_EQ(after->properties["$is_identified"], false);
    EXPECT_EQ(flagsRequests().back()["group_properties"], nlohmann::json({{"company", {{"size", 12}}}}));
    EXPECT_EQ(flagsRequests().back()["person_properties"]["plan"], "pro");
    EXPECT_FALSE(flagsRequests().back()["person_properties"].contains("motto"));
    EXPECT_EQ(eventsNamed("$groupidentify").size(), 1u) << "none for the refused group";

    // This is the first identify to be accepted, so it is the one "$identify" across both
    // launches.
    sdk->identify("good-user");
    EXPECT_EQ(sdk->getDistinctId(), "good-user");
    EXPECT_EQ(eventsNamed("$identify").size(), 1u);
}

// Stored values whose file cannot be read just now (its mode, here) are not written over by a
// change that would lose them: the change is refused with a line while the file stays unreadable,
// and made on top of the stored values once it can be read again.
TEST_F(FacadePersonTest, AStoredValueThatCannotBeReadNowIsNotWrittenOver) {
    auto sdk = makeSdk();
    sdk->registerProperties({{"keep", 1}});
    sdk->group("company", "acme");
    sdk->setPersonPropertiesForFlags({{"plan", "pro"}});
    sdk->setGroupPropertiesForFlags("company", {{"size", 12}});
    sdk->close();
    const fs::path folder = DideDorStorage::baseFolder() / kToken;
    // The four files match the four calls above, one file for each, so every value stored there is
    // made unreadable.
    const StorageKey keys[] = {StorageKey::registerProperties, StorageKey::groups,
                               StorageKey::personPropertiesForFlags, StorageKey::groupPropertiesForFlags};
    for (const StorageKey key : keys) {
        fs::permissions(folder / rawValue(key), fs::perms::none);
    }
    std::string log;
    {
        // Modes do not stop a process run as root from reading a file, so they have to bind here
        // for the files to be unreadable. The guard covers the launch as well as the five changes
        // and ends with the block.
        const FileModesBindThisThread modes;
        sdk = makeSdk();
        sdk->debug(true);
        ::testing::internal::CaptureStderr();
        sdk->registerProperties({{"other", 2}});
        sdk->unregisterProperties("keep");
        sdk->group("team", "blue");
        sdk->setPersonPropertiesForFlags({{"seats", 3}});
        sdk->setGroupPropertiesForFlags("company", {{"region", "eu"}});
        log = ::testing::internal::GetCapturedStderr();
    }
    // Four lines answer five changes, because the person and the group properties for flags are
    // refused with the same text.
    for (const char* line :
         {"[DideDor] registerProperties call not allowed, the stored super properties cannot be read now.",
          "[DideDor] unregisterProperties call not allowed, the stored super properties cannot be read now.",
          "[DideDor] group call not allowed, the stored groups cannot be read now.",
          "[DideDor] The stored properties for flags cannot be read now; they are not changed, as writing "
          "them "
          "would lose the stored ones."}) {
        EXPECT_NE(log.find(line), std::string::npos) << line;
    }
    // The modes are restored while the same instance keeps running, so it has to read the files
    // again and not hold on to the earlier failure.
    for (const StorageKey key : keys) {
        fs::permissions(folder / rawValue(key), fs::perms::owner_read | fs::perms::owner_write);
    }
    // Asked for before any new change. The group properties show no "region", so the refused
    // change was not kept in memory for later either.
    loadFlags(*sdk);
    EXPECT_EQ(flagsRequests().back()["person_properties"]["plan"], "pro") << "read again for the request";
    EXPECT_EQ(flagsRequests().back()["group_properties"], nlohmann::json({{"company", {{"size", 12}}}}));

    // The values differ from the refused ones, 4 for 3 and "us" for "eu", so the checks below can
    // tell which call a value came from.
    sdk->setPersonPropertiesForFlags({{"seats", 4}});
    sdk->setGroupPropertiesForFlags("company", {{"region", "us"}});
    const auto after = captureAndLoadFlags(*sdk, "readable again");
    ASSERT_TRUE(after);
    // Both refused changes to the super properties stay undone: "keep" was not removed and "other"
    // does not turn up late.
    EXPECT_EQ(after->properties["keep"], 1);
    EXPECT_FALSE(after->properties.contains("other"));
    EXPECT_EQ(after->properties["$groups"], nlohmann::json({{"company", "acme"}}));
    EXPECT_EQ(flagsRequests().back()["person_properties"]["plan"], "pro");
    EXPECT_EQ(flagsRequests().back()["person_properties"]["seats"], 4);
    // The size comes from the file and the region from the new call, so the change was merged into
    // the stored company and did not replace it.
    EXPECT_EQ(flagsRequests().back()["group_properties"],
              nlohmann::json({{"company", {{"size", 12}, {"region", "us"}}}}));
}

// An identify decided while the stored identity cannot be read would take a provisional id or a
// guessed "not identified" for the truth and write them over the real identity: the anonymous id
// the earlier events carry, or another user, switched without reset(). It is refused with a line,
// as is an identified bootstrap id of an opted-out launch, and the identity the files hold is the
// one of the next launch.
TEST_F(FacadePersonTest, AnIdentifyWhileTheStoredIdentityCannotBeReadIsRefusedAndKeepsIt) {
    // One row of the table. A null earlierUser means that nobody was identified before the
    // restart, and optedOutBootstrap has the new id arrive through the configuration where the
    // other rows call identify().
    struct Case {
        const char* name;
        const char* earlierUser;
        bool optedOutBootstrap;
        std::vector<StorageKey> unreadable;
        const char* expectedLine;
    };
    constexpr char kIdentifyLine[] =
        "[DideDor] identify call not allowed, the stored identity cannot be read now.";
    constexpr char kBootstrapLine[] =
        "[DideDor] The stored identity cannot be read; the bootstrap identity is not applied.";
    // The first row hides the anonymous id itself. The other two leave it readable and hide only
    // the user and the flag, so what can still be read looks like somebody who was never
    // identified.
    const Case cases[] = {
        {"anonymous, its id unreadable", nullptr, false, {StorageKey::anonymousId}, kIdentifyLine},
        {"identified, its id and flag unreadable",
         "alice",
         false,
         {StorageKey::distinctId, StorageKey::isIdentified},
         kIdentifyLine},
        {"identified and opted out, its id and flag unreadable, an identified bootstrap",
         "alice",
         true,
         {StorageKey::distinctId, StorageKey::isIdentified},
         kBootstrapLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The address of c minus the start of the array is the row's index, so the tokens end in
        // "-0", "-1" and "-2". Each case gets its own folder and finds no files of the one before.
        const std::string token = std::string(kToken) + "-" + std::to_string(&c - cases);
        auto sdk = makeSdk({}, token);
        if (c.earlierUser) {
            sdk->identify(c.earlierUser);
        }
        if (c.optedOutBootstrap) {
            // The relaunch below does not set the opt-out in its configuration, so it has to find
            // it among what this launch stored.
            sdk->optOut();
        }
        // Read while the files are still readable; the last launch of the case is compared with
        // these two ids.
        const std::string anonymousId = sdk->getAnonymousId();
        const std::string distinctId = sdk->getDistinctId();
        sdk->close();
        const fs::path folder = DideDorStorage::baseFolder() / token;
        for (const StorageKey key : c.unreadable) {
            fs::permissions(folder / rawValue(key), fs::perms::none);
        }
        std::string log;
        {
            const FileModesBindThisThread modes;
            ::testing::internal::CaptureStderr();
            sdk = makeSdk(
                [&](DideDorConfig& config) {
                    // Set in the configuration and not by a later debug() call, because the
                    // bootstrap line is written during set-up. The capture starts before makeSdk()
                    // for the same reason.
                    config.debug = true;
                    if (c.optedOutBootstrap) {
                        config.bootstrap = DideDorBootstrapConfig{"bob", true, std::nullopt, std::nullopt};
                    }
                },
                token);
            if (!c.optedOutBootstrap) {
                sdk->identify("bob");
            }
            log = ::testing::internal::GetCapturedStderr();
            // Closed while the files are still unreadable, so this instance has no chance to write
            // over them once their modes are back.
            sdk->close();
        }
        for (const StorageKey key : c.unreadable) {
            fs::permissions(folder / rawValue(key), fs::perms::owner_read | fs::perms::owner_write);
        }
        EXPECT_NE(log.find(c.expectedLine), std::string::npos) << log;

        // A third launch, without a bootstrap, tells from the files alone whether "bob" got into
        // them.
        sdk = makeSdk({}, token);
        EXPECT_EQ(sdk->getAnonymousId(), anonymousId);
        EXPECT_EQ(sdk->getDistinctId(), distinctId);
        sdk->close();
        // The list may hold the "$identify" that "alice" sent properly, so the check is on the id
        // and not on the list being empty.
        for (const DideDorEvent& identify : eventsNamed("$identify")) {
            EXPECT_NE(identify.distinctId, "bob");
        }
    }
}

// Identifying with the id already in use is no change of user, and empty objects are nothing to
// set, so the list of events stays empty altogether.
TEST_F(FacadePersonTest, EmptyPersonPropertiesSendNothing) {
    auto sdk = makeSdk();
    sdk->setPersonProperties(nlohmann::json::object(), nlohmann::json::object());
    sdk->identify(sdk->getDistinctId(), nlohmann::json::object());
    EXPECT_TRUE(events->values().empty());
}

TEST_F(FacadePersonTest, SuperPropertiesJoinEveryEventWithoutReplacingTheSdksOwnValues) {
    auto sdk = makeSdk();
    // "$app_version" is a name the SDK fills in itself: events keep 2.1.0 and the registered 0.0.1
    // does not show.
    sdk->registerProperties({{"edition", "free"}, {"$app_version", "0.0.1"}, {"theme", "dark"}});
    // Merged into the first set: "theme" changes from "dark" to "light" while "edition" stays, as
    // the first event shows.
    sdk->registerProperties({{"theme", "light"}});
    sdk->capture("first");
    sdk->unregisterProperties("edition");
    sdk->capture("second");
    sdk->reset();
    sdk->capture("after_reset");

    const auto captured = events->values();
    // Only the three captures count, so registering, unregistering and reset() send no event of
    // their own.
    ASSERT_EQ(captured.size(), 3u);
    EXPECT_EQ(captured[0].properties["edition"], "free");
    EXPECT_EQ(captured[0].properties["theme"], "light");
    EXPECT_EQ(captured[0].properties["$app_version"], "2.1.0");
    EXPECT_FALSE(captured[1].properties.contains("edition"));
    EXPECT_EQ(captured[1].properties["theme"], "light");
    EXPECT_FALSE(captured[2].properties.contains("theme")) << "reset forgets them";
}

// With this option the anonymous id is not handed over to the user. "$identify" therefore names no
// earlier id, and reset() goes back to the same anonymous id instead of a new one.
TEST_F(FacadePersonTest, ReusingTheAnonymousIdIdentifiesWithoutReplacingIt) {
    auto sdk = makeSdk([](DideDorConfig& config) { config.reuseAnonymousId = true; });
    const std::string anonymousId = sdk->getAnonymousId();
    sdk->identify("user-1");
    const auto identify = eventsNamed("$identify");
    ASSERT_EQ(identify.size(), 1u);
    EXPECT_FALSE(identify[0].properties.contains("$anon_distinct_id"));
    EXPECT_EQ(sdk->getAnonymousId(), anonymousId);
    sdk->reset();
    EXPECT_EQ(sdk->getDistinctId(), anonymousId);
}

TEST_F(FacadePersonTest, AliasSendsCreateAliasAndABlankAliasIsIgnored) {
    auto sdk = makeSdk();
    sdk->alias("");
    // Blank covers whitespace alone as well as the empty string; only the third call leaves an
    // event.
    sdk->alias(" \t\n");
    sdk->alias("legacy-42");
    const auto aliases = eventsNamed("$create_alias");
    ASSERT_EQ(aliases.size(), 1u);
    EXPECT_EQ(aliases[0].properties["alias"], "legacy-42");
    EXPECT_EQ(aliases[0].distinctId, sdk->getDistinctId());
    // Expected to be true although nobody has been identified in this test.
    EXPECT_EQ(aliases[0].properties["$process_person_profile"], true);
}

TEST_F(FacadePersonTest, TheEventContextIsAnnouncedWhenWhatEventsCarryChanges) {
    auto sdk = makeSdk();
    const Recorder<nlohmann::json> contexts;
    const auto token = sdk->onEventContextChanged.subscribe(
        [contexts](const nlohmann::json& context) { contexts.add(context); });
    sdk->registerProperties({{"edition", "free"}});
    sdk->identify("user-1");
    sdk->group("company", "acme");
    sdk->unregisterProperties("edition");
    sdk->reset();

    // reset() announces its new session, then the whole new context.
    const auto announced = contexts.values();
    // Five calls make six announcements: indexes 0 to 3 belong to the first four calls in order,
    // and 4 and 5 both to reset(). Index 3 is thus the last context before the reset, and the
    // session ids are compared against it.
    ASSERT_EQ(announced.size(), 6u);
    EXPECT_EQ(announced[0]["event_properties"]["edition"], "free");
    EXPECT_EQ(announced[1]["distinct_id"], "user-1");
    EXPECT_EQ(announced[1]["event_properties"]["$is_identified"], true);
    EXPECT_EQ(announced[2]["event_properties"]["$groups"], nlohmann::json({{"company", "acme"}}));
    EXPECT_FALSE(announced[3]["event_properties"].contains("edition"));
    EXPECT_NE(announced[5]["distinct_id"], "user-1");
    EXPECT_EQ(announced[5]["event_properties"]["$is_identified"], false);
    EXPECT_NE(announced[5]["event_properties"]["$session_id"],
              announced[3]["event_properties"]["$session_id"]);
}

TEST_F(FacadePersonTest, SetUpAnnouncesTheContextUnlessOptedOut) {
    for (const bool optedOut : {false, true}) {
        // Built by hand because the subscription has to exist before setup() runs; makeSdk()
        // returns an SDK that is already set up.
        auto sdk = std::make_shared<DideDorSDK>();
        const Recorder<nlohmann::json> contexts;
        const auto token = sdk->onEventContextChanged.subscribe(
            [contexts](const nlohmann::json& context) { contexts.add(context); });
        // Each round has its own token, so the state stored by one is not read by the other.
        auto config = makeConfig(optedOut ? "project-opted-out" : "project-opted-in");
        config->disableRemoteConfigForTesting = true;
        config->optOut = optedOut;
        sdk->setup(config, apiFactory());
        const auto announced = contexts.values();
        ASSERT_EQ(announced.size(), optedOut ? 0u : 1u) << optedOut;
        if (!optedOut) {
            EXPECT_EQ(announced[0]["distinct_id"], sdk->getDistinctId());
            EXPECT_EQ(announced[0]["event_properties"]["$session_id"], sdk->getSessionId());
        }
    }
}

// Announcing the context is no activity: an idle session is not rotated by it.
TEST_F(FacadePersonTest, AnnouncingTheContextLeavesAnIdleSessionAsItIs) {
    // The clock reads this variable by reference, so it is declared before the session manager and
    // the SDK and outlives them both. It is atomic so that a read from another thread would be no
    // data race.
    std::atomic<int64_t> nowSeconds{1'800'000'000};
    auto sessions = std::make_shared<DideDorSessionManager>([&nowSeconds] {
        return std::chrono::system_clock::time_point(std::chrono::seconds(nowSeconds.load()));
    });
    auto sdk = std::make_shared<DideDorSDK>(sessions);
    auto config = makeConfig();
    config->disableRemoteConfigForTesting = true;
    sdk->setup(config, apiFactory());
    // Read before the clock moves, as the id that the later checks expect to find unchanged.
    const std::optional<std::string> session = sdk->getSessionId();
    ASSERT_TRUE(session);
    const Recorder<nlohmann::json> contexts;
    const auto token = sdk->onEventContextChanged.subscribe(
        [contexts](const nlohmann::json& context) { contexts.add(context); });

    // Moves the SDK's clock from 1800000000 to 1800001801 without any waiting.
    nowSeconds += 1801;
    sdk->registerProperties({{"edition", "free"}});
    ASSERT_EQ(contexts.values().size(), 1u);
    EXPECT_EQ(contexts.values()[0]["event_properties"]["$session_id"], *session);
    // Asking for the id does not rotate the idle session either.
    EXPECT_EQ(sdk->getSessionId(), session);
}

}  // namespace
}  // namespace didedor::testing
