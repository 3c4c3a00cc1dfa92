// Groups and the properties flags are evaluated with, against the service double.
#include <gtest/gtest.h>

#include <thread>

#include "tests/DideDor/identity_test_support.h"

namespace didedor::testing {
namespace {

using FacadeGroupsTest = IdentityFacadeTest;

// Gives an empty object when the request has no person properties, so the checks can look for a
// key without first testing for the object.
nlohmann::json personProperties(const nlohmann::json& flagsRequest) {
    return flagsRequest.value("person_properties", nlohmann::json::object());
}

// Each step is followed by a reload of our own, which waits for any the facade started: a step
// that reloaded adds two flags requests, one that did not adds one.
TEST_F(FacadeGroupsTest, AGroupReloadsFlagsOnlyWhenAMembershipIsNewOrChanged) {
    auto sdk = makeSdk();
    // The steps share one SDK and build on each other: "acme" is new, then unchanged, then
    // replaced by "globex". In another order the expected counts would differ.
    struct Step {
        const char* name;
        std::string key;
        size_t requests;
    };
    const std::vector<Step> steps = {
        {"first membership", "acme", 2}, {"same again", "acme", 1}, {"new key", "globex", 2}};
    for (const Step& step : steps) {
        const size_t before = flagsRequests().size();
        sdk->group("company", step.key);
        loadFlags(*sdk);
        EXPECT_EQ(flagsRequests().size() - before, step.requests) << step.name;
        // The last request is this test's own reload, so it shows the membership as stored after
        // the step: one key for the type, the newer replacing the older.
        EXPECT_EQ(flagsRequests().back()["groups"], nlohmann::json({{"company", step.key}})) << step.name;
    }
    EXPECT_EQ(eventsNamed("$groupidentify").size(), 3u) << "sent every time";
}

TEST_F(FacadeGroupsTest, StoredGroupsJoinEveryEventAndOutrankASuperPropertyOfTheSameName) {
    auto sdk = makeSdk();
    // While no group is stored, this registered value is sent as it is. Once "company" is stored,
    // the whole registered object gives way, and "team" is not merged in.
    sdk->registerProperties({{"$groups", {{"team", "registered"}}}});
    sdk->capture("before");
    sdk->group("company", "acme");
    sdk->capture("after", nlohmann::json::object(),
                 {.groups = {{"company", "other"}, {"project", "tavlen"}}});
    sdk->capture("plain");

    EXPECT_EQ(eventsNamed("before")[0].properties["$groups"], nlohmann::json({{"team", "registered"}}));
    EXPECT_EQ(eventsNamed("after")[0].properties["$groups"],
              nlohmann::json({{"company", "acme"}, {"project", "tavlen"}}))
        << "a stored type keeps its key; the event adds the others";
    // "project" was given to one event only and is not stored, so it is absent here.
    EXPECT_EQ(eventsNamed("plain")[0].properties["$groups"], nlohmann::json({{"company", "acme"}}));
}

// Each call reads, merges and writes the stored groups; racing calls must not lose one another's.
TEST_F(FacadeGroupsTest, RacingGroupCallsKeepEveryMembership) {
    auto sdk = makeSdk();
    std::vector<std::thread> threads;
    for (int index = 0; index < 8; ++index) {
        threads.emplace_back([&sdk, index] {
            sdk->group("type-" + std::to_string(index), "key");
            // Captures while other threads are still changing the groups, so reading them for an
            // event races with the writes.
            sdk->capture("while_grouping");
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    sdk->capture("after");
    // Eight threads each add a type of their own. If two read the same stored set and both wrote
    // it back, one type would be lost and the size would be below eight.
    EXPECT_EQ(eventsNamed("after")[0].properties["$groups"].size(), 8u);
    EXPECT_EQ(eventsNamed("$groupidentify").size(), 8u);
}

TEST_F(FacadeGroupsTest, FlagPropertiesAreKeptAndSentWithTheNextFlagsRequest) {
    auto sdk = makeSdk();
    struct Step {
        const char* name;
        std::function<void()> change;
        size_t requests;
        std::function<void(const nlohmann::json&)> check;
    };
    // Order matters, as each step starts from what the last one left. The seats set in the third
    // step must survive the reset of an unknown type in the fourth and be gone after the fifth;
    // the plan set in the second goes in the last. A count of 1 is the loop's own reload alone, 2
    // adds one the call started.
    const std::vector<Step> steps = {
        {"empty person properties", [&] { sdk->setPersonPropertiesForFlags(nlohmann::json::object()); }, 1,
         [](const nlohmann::json& request) { EXPECT_FALSE(personProperties(request).contains("plan")); }},
        {"person properties",
         [&] {
             sdk->setPersonPropertiesForFlags({{"plan", "pro"}});
         },
         2,
         [](const nlohmann::json& request) {
             EXPECT_EQ(personProperties(request).value("plan", ""), "pro");
         }},
        {"group properties",
         [&] {
             sdk->setGroupPropertiesForFlags("company", {{"seats", 10}});
         },
         2,
         [](const nlohmann::json& request) {
             EXPECT_EQ(request.value("group_properties", nlohmann::json()),
                       nlohmann::json({{"company", {{"seats", 10}}}}));
         }},
        {"reset of an unknown group type", [&] { sdk->resetGroupPropertiesForFlags("unknown"); }, 2,
         [](const nlohmann::json& request) { EXPECT_TRUE(request.contains("group_properties")); }},
        {"reset of a group type without reload", [&] { sdk->resetGroupPropertiesForFlags("company", false); },
         1, [](const nlohmann::json& request) { EXPECT_FALSE(request.contains("group_properties")); }},
        {"reset of person properties without reload", [&] { sdk->resetPersonPropertiesForFlags(false); }, 1,
         [](const nlohmann::json& request) { EXPECT_FALSE(personProperties(request).contains("plan")); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.name);
        // Only the difference is compared, so requests made by earlier steps do not count. The
        // check then reads the last request, made after the change was stored.
        const size_t before = flagsRequests().size();
        step.change();
        loadFlags(*sdk);
        EXPECT_EQ(flagsRequests().size() - before, step.requests);
        step.check(flagsRequests().back());
    }
}

}  // namespace
}  // namespace didedor::testing
