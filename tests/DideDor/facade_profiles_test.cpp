// What the configuration's person profiles allow: under "never" events are still captured but
// say nothing about the person, and identify, alias, group and person properties do nothing.
#include <gtest/gtest.h>

#include "tests/DideDor/identity_test_support.h"

namespace didedor::testing {
namespace {

using FacadeProfilesTest = IdentityFacadeTest;

// Each mode runs the same seven calls on an SDK of its own, and the names and properties of what
// was captured are then compared with the mode's two flags. The calls build on each other: group()
// and identify() come before the last capture, which shows what they left behind.
TEST_F(FacadeProfilesTest, EachPersonProfilesModeDecidesWhatEventsSayAboutThePerson) {
    struct Case {
        const char* name;
        DideDorPersonProfiles profiles;
        bool anonymousEventsProcessPerson;
        bool personOperationsWork;
    };
    const std::vector<Case> cases = {
        {"never", DideDorPersonProfiles::never, false, false},
        {"always", DideDorPersonProfiles::always, true, true},
        {"identified only", DideDorPersonProfiles::identifiedOnly, false, true},
    };
    for (const Case& mode : cases) {
        SCOPED_TRACE(mode.name);
        // The loop variable is a reference into the vector, so the pointer difference is the
        // case's index and the projects are project-0, project-1 and project-2. With a copy the
        // subtraction would be undefined.
        auto sdk = makeSdk([&mode](DideDorConfig& config) { config.personProfiles = mode.profiles; },
                           std::string("project-") + std::to_string(&mode - cases.data()));
        const std::string anonymousId = sdk->getDistinctId();
        // The recorder is shared by the modes, so it still holds the events of earlier rounds.
        // This count marks where the calls below begin.
        const size_t before = events->values().size();

        sdk->capture("anonymous");
        sdk->capture("with_person", {{"source", "menu"}},
                     {.userProperties = {{"plan", "pro"}}, .groups = {{"company", "acme"}}});
        sdk->alias("legacy-42");
        sdk->group("company", "acme");
        sdk->setPersonProperties({{"tier", "gold"}});
        sdk->identify("user-1");
        sdk->capture("last");

        std::vector<std::string> names;
        std::vector<DideDorEvent> captured = events->values();
        captured.erase(captured.begin(), captured.begin() + static_cast<std::ptrdiff_t>(before));
        for (const DideDorEvent& event : captured) {
            names.push_back(event.event);
        }
        // Each person operation that works leaves one event of its own, in call order: alias,
        // group, setPersonProperties, identify.
        const std::vector<std::string> expected =
            mode.personOperationsWork
                ? std::vector<std::string>{"anonymous", "with_person", "$create_alias", "$groupidentify",
                                           "$set",      "$identify",   "last"}
                : std::vector<std::string>{"anonymous", "with_person", "last"};
        // Stops the test on a mismatch, because the checks below index the first, second and last
        // events.
        ASSERT_EQ(names, expected);

        EXPECT_EQ(captured[0].properties["$process_person_profile"], mode.anonymousEventsProcessPerson);
        const nlohmann::json& withPerson = captured[1].properties;
        EXPECT_EQ(withPerson["source"], "menu") << "the event itself is always kept";
        EXPECT_EQ(withPerson.contains("$set"), mode.personOperationsWork);
        EXPECT_EQ(withPerson.contains("$groups"), mode.personOperationsWork);
        // Under identifiedOnly this is true although nobody has identified yet: passing person
        // properties or groups is enough, while the plain capture before it stays false.
        EXPECT_EQ(withPerson["$process_person_profile"], mode.personOperationsWork);
        const nlohmann::json& last = captured.back().properties;
        // The last capture passes no groups, so they can only come from the earlier group() call.
        EXPECT_EQ(last.contains("$groups"), mode.personOperationsWork) << "the group was stored";
        EXPECT_EQ(sdk->getDistinctId() == anonymousId, !mode.personOperationsWork);
        sdk->close();
    }
}

}  // namespace
}  // namespace didedor::testing
