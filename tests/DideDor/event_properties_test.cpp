// The precedence rules of one event's property map, assembled from real sources: context,
// stored super properties and groups, and a session manager in the foreground.
#include <gtest/gtest.h>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/core/session_manager.h"
#include "DideDor/core/storage.h"
#include "DideDor/core/storage_manager.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/shared_event_properties.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/context.h"
#include "tests/DideDor/no_descriptors_left.h"
#include "tests/DideDor/temp_data_home.h"

namespace didedor::testing {
namespace {

class EventPropertiesTest : public ::testing::Test {
protected:
    nlohmann::json build(const nlohmann::json& properties, bool appendSharedProps = true) {
        return buildEventProperties(sources, "user-1", properties, appendSharedProps, std::nullopt)
            .properties;
    }

    TempDataHome home;
    DideDorConfig config{"tok_properties"};
    std::shared_ptr<DideDorStorage> storage = DideDorStorage::open(config);
    DideDorContext context{nullptr};
    const std::shared_ptr<DideDorSessionManager> sessions = [] {
        auto made = std::make_shared<DideDorSessionManager>();
        made->setup(ApplicationLifecyclePublisher::shared());
        return made;
    }();
    EventPropertySources sources{
        .context = &context, .storage = storage.get(), .sessionManager = sessions.get()};
};

TEST_F(EventPropertiesTest, TheSdksValuesOutrankTheCallersExceptFlagKeys) {
    storage->setJSON(StorageKey::registerProperties, {{"$os_name", "registered"}, {"edition", "free"}});
    const nlohmann::json built =
        build({{"$app_version", "0.0.1"}, {"edition", "pro"}, {"$feature/beta", "mine"}, {"own", 1}});
    EXPECT_EQ(built["$app_version"], "2.1.0");
    EXPECT_NE(built["$os_name"], "registered");
    EXPECT_EQ(built["edition"], "free") << "a super property outranks an event property";
    EXPECT_EQ(built["$feature/beta"], "mine");
    EXPECT_EQ(built["own"], 1);
}

TEST_F(EventPropertiesTest, AnEventsOwnSessionIsKeptWithoutStartingOneAndAnEmptyOneIsReplaced) {
    EXPECT_EQ(build({{"$session_id", "from-the-event"}})["$session_id"], "from-the-event");
    EXPECT_FALSE(sessions->getSessionId(std::chrono::system_clock::now(), true)) << "no session was started";
    const nlohmann::json replaced = build({{"$session_id", ""}});
    EXPECT_NE(replaced["$session_id"], "");
    EXPECT_EQ(replaced["$session_id"], sessions->getSessionId(std::chrono::system_clock::now(), true));
}

// The current session is merged into the part the events share: an event that brings its own
// keeps it between events that carry the current one, merged once for them or not.
TEST_F(EventPropertiesTest, AnEventsOwnSessionIsKeptBetweenEventsThatCarryTheCurrentOne) {
    SharedEventProperties merged;
    for (SharedEventProperties* shared : {static_cast<SharedEventProperties*>(nullptr), &merged}) {
        sources.shared = shared;
        const nlohmann::json current = build(nlohmann::json::object())["$session_id"];
        ASSERT_TRUE(current.is_string());
        EXPECT_EQ(build({{"$session_id", "from-the-event"}})["$session_id"], "from-the-event");
        EXPECT_EQ(build(nlohmann::json::object())["$session_id"], current);
    }
}

TEST_F(EventPropertiesTest, ReadOnlySourcesNeverStartASession) {
    sources.readOnlySession = true;
    EXPECT_FALSE(build(nlohmann::json::object()).contains("$session_id"));
    EXPECT_FALSE(sessions->getSessionId(std::chrono::system_clock::now(), true));
}

TEST_F(EventPropertiesTest, StoredGroupsReplaceASuperPropertyOfTheSameName) {
    storage->setJSON(StorageKey::registerProperties, {{"$groups", {{"team", "registered"}}}});
    EXPECT_EQ(build(nlohmann::json::object())["$groups"], nlohmann::json({{"team", "registered"}}));
    storage->setJSON(StorageKey::groups, {{"company", "acme"}});
    EXPECT_EQ(build(nlohmann::json::object())["$groups"], nlohmann::json({{"company", "acme"}}));
    storage->setJSON(StorageKey::groups, {{"company", 7}});
    EXPECT_EQ(build(nlohmann::json::object())["$groups"], nlohmann::json({{"team", "registered"}}))
        << "stored groups that are not all texts count as none";
}

// Events share one merged map of the rarely changing sources, made again only when one of them
// changed: a write of the super properties or the groups shows in the next event.
TEST_F(EventPropertiesTest, TheSharedPartFollowsEveryChangeOfItsSources) {
    SharedEventProperties shared;
    sources.shared = &shared;
    storage->setJSON(StorageKey::registerProperties, {{"edition", "free"}});
    EXPECT_EQ(build(nlohmann::json::object())["edition"], "free");
    storage->setJSON(StorageKey::registerProperties, {{"edition", "pro"}});
    storage->setJSON(StorageKey::groups, {{"company", "acme"}});
    const nlohmann::json built = build(nlohmann::json::object());
    EXPECT_EQ(built["edition"], "pro");
    EXPECT_EQ(built["$groups"], (nlohmann::json{{"company", "acme"}}));
    sources.shared = nullptr;
    EXPECT_EQ(built, build(nlohmann::json::object())) << "the same map as merged for one event alone";
}

// Each source of the shared part counts its changes, so the event after a change carries it
// though the merged map was up to date the moment before.
TEST_F(EventPropertiesTest, TheEventAfterAChangeOfAnySourceCarriesIt) {
    std::optional<DideDorScreenSize> screen;
    DideDorContext measured(nullptr, [&screen] { return screen; });
    measured.registerNotifications();
    DideDorStorageManager identity(storage, config);
    SharedEventProperties shared;
    sources.context = &measured;
    sources.storageManager = &identity;
    sources.processPersonProfile = [&identity](bool) { return identity.isPersonProcessing(); };
    sources.shared = &shared;
    struct Change {
        const char* source;
        std::function<void()> make;
        const char* key;
        nlohmann::json carried;
    };
    const std::vector<Change> changes{
        {"super properties",
         [&] {
             storage->setJSON(StorageKey::registerProperties, {{"edition", "pro"}});
         },
         "edition", "pro"},
        {"groups",
         [&] {
             storage->setJSON(StorageKey::groups, {{"company", "acme"}});
         },
         "$groups",
         {{"company", "acme"}}},
        {"person processing", [&] { identity.setPersonProcessing(true); }, "$process_person_profile", true},
        {"identify",
         [&] {
             identity.setDistinctId("user-2");
             identity.setIdentified(true);
         },
         "$is_identified", true},
        {"reset", [&] { identity.reset(false, true); }, "$is_identified", false},
        {"screen",
         [&] {
             screen = DideDorScreenSize{1280, 800};
             measured.onShouldUpdateScreenSize();
         },
         "$screen_width", 1280},
    };
    for (const Change& change : changes) {
        SCOPED_TRACE(change.source);
        EXPECT_NE(build(nlohmann::json::object())[change.key], change.carried);
        change.make();
        EXPECT_EQ(build(nlohmann::json::object())[change.key], change.carried);
    }
}

// What a source cannot read now is no answer to keep: the next event reads it again.
TEST_F(EventPropertiesTest, SuperPropertiesThatCannotBeReadNowAreReadAgainByTheNextEvent) {
    SharedEventProperties shared;
    sources.shared = &shared;
    DideDorStorage::open(config)->setJSON(StorageKey::registerProperties, {{"plan", "pro"}});
    {
        NoDescriptorsLeft outage;
        EXPECT_FALSE(build(nlohmann::json::object()).contains("plan"));
    }
    EXPECT_EQ(build(nlohmann::json::object())["plan"], "pro");
}

// A snapshot is put together later, on another thread: what it says is what held when it was
// taken, whether it holds its own copy of the shared part or the shared map itself.
TEST_F(EventPropertiesTest, ASnapshotSaysWhatHeldWhenItWasTaken) {
    SharedEventProperties shared;
    sources.shared = &shared;
    for (const SharedPartCopy copy : {SharedPartCopy::now, SharedPartCopy::later}) {
        SCOPED_TRACE(copy == SharedPartCopy::now ? "copied now" : "copied later");
        storage->setJSON(StorageKey::registerProperties, {{"edition", "free"}});
        storage->setJSON(StorageKey::groups, nlohmann::json::object());
        const nlohmann::json invalidSession = {{"$session_id", "\xff"}};
        EventPropertySnapshot snapshot =
            snapshotEventProperties(sources, invalidSession, true, std::nullopt, copy);
        storage->setJSON(StorageKey::registerProperties, {{"edition", "pro"}});
        storage->setJSON(StorageKey::groups, {{"company", "acme"}});

        const nlohmann::json built =
            assembleEventProperties(std::move(snapshot), "user-1", nlohmann::json::object());
        EXPECT_EQ(built["edition"], "free");
        EXPECT_FALSE(built.contains("$groups"));
        ASSERT_TRUE(built.contains("$session_id"))
            << "a session id that sanitising drops does not count as the event's own";
        EXPECT_EQ(built["$session_id"], sessions->getSessionId(std::chrono::system_clock::now(), true));
    }
}

SharedPropertyParts withSuperProperties(const nlohmann::json& superProperties) {
    SharedPropertyParts parts;
    parts.superProperties = std::make_shared<const nlohmann::json>(superProperties);
    return parts;
}

// What a capture finds when the count of source changes stands at `changes`; `reads` counts how
// often the parts were read.
SharedPropertyReading readingOf(const SharedPropertyParts& parts, uint64_t changes, int* reads = nullptr) {
    return {changes, parts.sessionId, [parts, reads] {
                if (reads) {
                    ++*reads;
                }
                return parts;
            }};
}

// The parts are read only when the count of changes or the session moved, and merged again only
// when what is read differs.
TEST(SharedEventPropertiesTest, ReadsTheSourcesOnlyWhenTheCountOrTheSessionMovedAndMergesOnlyOtherParts) {
    SharedEventProperties shared;
    int merges = 0;
    int reads = 0;
    const auto merge = [&merges](const SharedPropertyParts&) { return nlohmann::json{{"merge", ++merges}}; };
    SharedPropertyParts first = withSuperProperties(nlohmann::json::object());
    const auto made = shared.mergedFor(readingOf(first, 1, &reads), merge).properties;
    EXPECT_EQ(shared.mergedFor(readingOf(first, 1, &reads), merge).properties, made);
    EXPECT_EQ(reads, 1) << "an unchanged count and session vouch for the parts";
    EXPECT_EQ(shared.mergedFor(readingOf(first, 2, &reads), merge).properties, made);
    EXPECT_EQ(reads, 2) << "a moved count reads the parts; the same ones are not merged again";
    first.sessionId = std::make_shared<const std::string>("session-2");
    EXPECT_EQ((*shared.mergedFor(readingOf(first, 2, &reads), merge).properties)["merge"], 2);
    EXPECT_EQ(reads, 3) << "another session reads the parts";
    const SharedPropertyParts equalButNew = withSuperProperties(nlohmann::json::object());
    EXPECT_EQ((*shared.mergedFor(readingOf(equalButNew, 3), merge).properties)["merge"], 3);
    EXPECT_EQ(merges, 3);
}

// Copies made ahead, with the preparing thread's tasks run by the test when it chooses: those asked
// for by a capture and those it gave itself to look again.
class PreparedCopiesTest : public ::testing::Test {
protected:
    using Tasks = std::vector<std::function<void()>>;

    static void run(Tasks& tasks) {
        Tasks running;
        running.swap(tasks);
        for (const auto& task : running) {
            task();
        }
    }
    void runPreparation() {
        run(tasks);
        run(looksAgain);
    }

    static nlohmann::json merge(const SharedPropertyParts& parts) { return *parts.superProperties; }

    Tasks tasks;
    Tasks looksAgain;
    const std::shared_ptr<SharedEventProperties> shared = std::make_shared<SharedEventProperties>(
        [this](std::function<void()> task) { tasks.push_back(std::move(task)); },
        [this](std::function<void()> task) { looksAgain.push_back(std::move(task)); });
};

// An event edits its copy (as before-send does); the copies handed out after it are as merged.
TEST_F(PreparedCopiesTest, EditingOneEventsCopyLeavesTheOthersAsMerged) {
    const SharedPropertyParts parts = withSuperProperties({{"edition", "free"}, {"$os_name", "Debian"}});
    nlohmann::json first = shared->copyFor(readingOf(parts, 1), merge).properties;
    ASSERT_EQ(tasks.size(), 1U) << "taking a copy asks for more";
    runPreparation();
    first["edition"] = "edited";
    for (int event = 0; event < 20; ++event) {
        nlohmann::json copy = shared->copyFor(readingOf(parts, 1), merge).properties;
        EXPECT_EQ(copy, merge(parts)) << "event " << event;
        copy.erase("$os_name");
        runPreparation();
    }
}

// A steady stream of events wakes the preparing thread once: while copies are taken it looks again
// by itself, and a round that finds none taken ends the spell until half the copies went again.
TEST_F(PreparedCopiesTest, AStreamOfEventsAsksThePreparingThreadOnlyToStart) {
    const SharedPropertyParts parts = withSuperProperties({{"edition", "free"}});
    shared->copyFor(readingOf(parts, 1), merge);
    ASSERT_EQ(tasks.size(), 1U);
    run(tasks);
    for (int round = 0; round < 10; ++round) {
        for (int event = 0; event < 4; ++event) {
            EXPECT_EQ(shared->copyFor(readingOf(parts, 1), merge).properties, merge(parts));
        }
        EXPECT_TRUE(tasks.empty()) << "round " << round;
        ASSERT_EQ(looksAgain.size(), 1U) << "round " << round;
        run(looksAgain);
    }
    run(looksAgain);
    EXPECT_TRUE(looksAgain.empty()) << "a round without events ends the spell";
    for (int event = 0; event < 9; ++event) {
        shared->copyFor(readingOf(parts, 1), merge);
        EXPECT_EQ(tasks.size(), event < 8 ? 0U : 1U) << "event " << event;
    }
}

// Copies ready when the parts change are of the older map and are never handed out.
TEST_F(PreparedCopiesTest, CopiesOfAnOlderMergeAreNeverHandedOut) {
    const SharedPropertyParts free = withSuperProperties({{"edition", "free"}});
    const SharedPropertyParts pro = withSuperProperties({{"edition", "pro"}});
    shared->copyFor(readingOf(free, 1), merge);
    runPreparation();
    EXPECT_EQ(shared->copyFor(readingOf(free, 1), merge).properties["edition"], "free");
    EXPECT_EQ(shared->copyFor(readingOf(pro, 2), merge).properties["edition"], "pro");
    runPreparation();
    EXPECT_EQ(shared->copyFor(readingOf(free, 3), merge).properties["edition"], "free");
}

TEST_F(EventPropertiesTest, WithoutSharedPropertiesOnlyTheLibrarySessionAndDistinctIdAreAdded) {
    const nlohmann::json built = build({{"own", true}}, false);
    std::vector<std::string> keys;
    for (const auto& [key, value] : built.items()) {
        keys.push_back(key);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"$lib", "$lib_version", "$session_id", "distinct_id", "own"}));
    EXPECT_EQ(built["distinct_id"], "user-1");
}

TEST_F(EventPropertiesTest, AnEventWithoutAScreenNameCarriesTheLastScreen) {
    sources.lastScreenName = "Settings";
    const std::vector<std::pair<nlohmann::json, std::string>> cases = {
        {nlohmann::json::object(), "Settings"},
        {{{"$screen_name", " \n"}}, "Settings"},
        {{{"$screen_name", 7}}, "Settings"},
        {{{"$screen_name", "History"}}, "History"},
    };
    for (const auto& [properties, expected] : cases) {
        EXPECT_EQ(build(properties)["$screen_name"], expected) << properties.dump();
    }
    sources.lastScreenName = "";
    EXPECT_FALSE(build(nlohmann::json::object()).contains("$screen_name"));
}

}  // namespace
}  // namespace didedor::testing
