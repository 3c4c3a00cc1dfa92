// The session identifier's life on a hand-moved clock: idle and maximum-length expiry (strictly
// longer than the limits), clearing in the background, activity from captures, the lifecycle feed
// and one rotation when many threads cross an expiry together.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "DideDor/core/session_manager.h"
#include "DideDor/core/uuid.h"
#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/library_name.h"

namespace didedor {
namespace {

using Reason = DideDorSessionManager::SessionIdChangeReason;
using TimePoint = DideDorSessionManager::TimePoint;

// A double of this size still has steps of about a quarter of a microsecond, so the millisecond in
// 1800.001 survives the addition and the strict limits can be tested.
constexpr double kStart = 1'700'000'000;

// The explicit cast is needed because a floating count of seconds does not convert implicitly to a
// duration counted in whole ticks. Fractions below one tick are cut off.
TimePoint at(double secondsSince1970) {
    return TimePoint(
        std::chrono::duration_cast<TimePoint::duration>(std::chrono::duration<double>(secondsSince1970)));
}

// Joins a manager to a lifecycle publisher and to a clock that moves only when a test writes
// `now`. Times in the tests are seconds after kStart. The second argument of getSessionId
// separates a read-only look (true) from a capture (false), which counts as activity and may
// replace or clear the session.
class SessionManagerTest : public ::testing::Test {
protected:
    SessionManagerTest() {
        manager->setup(publisher);
        changed = manager->onSessionIdChanged.subscribe([this](DideDorNoPayload) { ++changes; });
    }

    // A session set at kStart, in the foreground.
    std::string startAtKStart() {
        manager->setSessionId(std::string("first"), at(kStart), Reason::customSessionId);
        // Zeroed after the identifier is set, so a test counts only the changes that follow.
        changes = 0;
        return "first";
    }

    // A capture `seconds` after kStart, the clock moved there too (never back).
    std::optional<std::string> captureAt(double seconds) {
        // With an event at -5000 the maximum leaves the clock at kStart, which makes it a
        // back-dated event and not a clock set back. Tests of a clock set back write `now`
        // themselves.
        now = std::max(now.load(), kStart + seconds);
        return manager->getSessionId(at(kStart + seconds), false);
    }

    // Declared before the manager, whose clock function reads it, so it is destroyed after the
    // manager. It is atomic because that function may run on several threads at once.
    std::atomic<double> now{kStart};
    ApplicationLifecyclePublisher publisher;
    std::shared_ptr<DideDorSessionManager> manager =
        std::make_shared<DideDorSessionManager>([this] { return at(now.load()); });
    std::atomic<int> changes{0};
    // Declared last, so the token goes before the counter that its callback increments.
    std::shared_ptr<RegistrationToken> changed;
};

struct SessionCase {
    const char* name;
    bool inBackground;
    bool hasSession;
    std::vector<double> earlierEvents;  // seconds after kStart, captured before the checked one
    double event;                       // seconds after kStart
    // Both `cleared` and `none` end without an identifier. They differ in that clearing counts as
    // one change, while `none` had no session to lose.
    enum { kept, replaced, cleared, none } outcome;
    // Also gives the expected number of changes: a name means exactly one, an empty text means
    // zero.
    const char* logged;  // the change's case name, empty when nothing changes
};

// A capture every 20 minutes from the session's start through `last`.
std::vector<double> everyTwentyMinutesThrough(double last) {
    std::vector<double> times;
    // Starts at 1200 because the session itself is set at 0. Through 6000 this gives five
    // captures.
    for (double t = 1200; t <= last; t += 1200) {
        times.push_back(t);
    }
    return times;
}

TEST_F(SessionManagerTest, EventsKeepRotateOrClearTheSessionAsTheTableSays) {
    // The last capture falls at 85200, the 71st step of 1200. The checked event at 86400.001 comes
    // 1200.001 s later, inside the idle limit of 1800 s, so only the maximum length can end the
    // session.
    const auto allDay = everyTwentyMinutesThrough(86000);
    const std::vector<SessionCase> cases = {
        {"idle exactly 1800 s", false, true, {}, 1800, SessionCase::kept, ""},
        {"idle 1800.001 s", false, true, {}, 1800.001, SessionCase::replaced, "sessionTimeout"},
        {"idle 1800.001 s in the background",
         true,
         true,
         {},
         1800.001,
         SessionCase::cleared,
         "sessionTimeout"},
        {"continuous use for two hours", false, true, everyTwentyMinutesThrough(6000), 7200,
         SessionCase::kept, ""},
        {"exactly 24 h of continuous use", false, true, allDay, 86400, SessionCase::kept, ""},
        {"continuous use past 24 h", false, true, allDay, 86400.001, SessionCase::replaced,
         "sessionPastMaximumLength"},
        {"past 24 h in the background", true, true, allDay, 86400.001, SessionCase::cleared,
         "sessionPastMaximumLength"},
        {"an event from before the session started", false, true, {}, -5000, SessionCase::kept, ""},
        {"no session in the background", true, false, {}, 10, SessionCase::none, ""},
        {"no session in the foreground", false, false, {}, 10, SessionCase::replaced, "sessionIdEmpty"},
    };
    for (const SessionCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case shares one manager and one clock. The clock has to be put back by hand,
        // because captureAt never lowers it.
        now = kStart;
        manager->setSessionId(c.hasSession ? std::optional<std::string>("first") : std::nullopt, at(kStart),
                              Reason::customSessionId);
        // Done while the clock still stands at kStart, so the move between background and
        // foreground happens with no idle time behind it.
        c.inBackground ? publisher.appDidEnterBackground() : publisher.appDidBecomeActive();
        for (const double earlier : c.earlierEvents) {
            // Stops the whole test on failure, because the checked event means nothing once the
            // session has been lost on the way.
            ASSERT_EQ(captureAt(earlier), "first");
        }
        // The count and the captured log start here, after the setup and the earlier captures, so
        // both describe the checked event alone.
        changes = 0;
        setDebugLogEnabled(true);
        ::testing::internal::CaptureStderr();
        const auto sessionId = captureAt(c.event);
        const std::string log = ::testing::internal::GetCapturedStderr();
        setDebugLogEnabled(false);

        switch (c.outcome) {
            case SessionCase::kept:
                EXPECT_EQ(sessionId, "first");
                break;
            case SessionCase::replaced:
                ASSERT_TRUE(sessionId);
                EXPECT_NE(*sessionId, "first");
                // A read-only look at the same moment must give the same identifier, which shows
                // that the new one was stored and not just returned.
                EXPECT_EQ(manager->getSessionId(at(kStart + c.event), true), sessionId);
                break;
            case SessionCase::cleared:
            case SessionCase::none:
                EXPECT_EQ(sessionId, std::nullopt);
                EXPECT_EQ(manager->getSessionId(at(kStart + c.event), true), std::nullopt);
                break;
        }
        EXPECT_EQ(changes, std::string(c.logged).empty() ? 0 : 1);
        if (!std::string(c.logged).empty()) {
            // The parentheses make the search match the whole case name and not part of a longer
            // word.
            EXPECT_NE(log.find(std::string("(") + c.logged + ")"), std::string::npos) << log;
        }
    }
}

TEST_F(SessionManagerTest, AReadOnlyReadNeverChangesAnything) {
    EXPECT_EQ(manager->getSessionId(at(kStart), true), std::nullopt);
    startAtKStart();
    // 100000 s is past both the idle limit and the 86400 s maximum, yet a read-only look still
    // returns the old identifier.
    EXPECT_EQ(manager->getSessionId(at(kStart + 100000), true), "first");
    EXPECT_EQ(changes, 0);
    // Nor does it count as activity: the session still ends 1800 s after the last capture.
    EXPECT_NE(captureAt(1800.001), "first");
}

TEST_F(SessionManagerTest, ABackDatedFirstEventStartsASessionThatTheNextEventKeeps) {
    now = kStart + 7200;
    const auto created = manager->getSessionId(at(kStart), false);
    ASSERT_TRUE(created);
    // The first event lies 7200 s behind the clock. Had the session been stamped with that time,
    // it would be 7201 s idle here and be replaced, and the change count would be 2.
    EXPECT_EQ(manager->getSessionId(at(kStart + 7201), false), created);
    EXPECT_EQ(changes, 1);
}

// An event captured late with the time it happened (after a pause the session did not survive)
// starts the next session now: stamped at its own time, the new session would already be idle,
// and the very next event would replace it again.
TEST_F(SessionManagerTest, ABackDatedEventThatEndsTheSessionStartsTheNextOneNow) {
    startAtKStart();
    now = kStart + 7200;
    const auto replacement = manager->getSessionId(at(kStart + 3600), false);
    ASSERT_TRUE(replacement);
    EXPECT_NE(*replacement, "first");
    // Stamped at 3600, the replacement would already be 3600 s idle at this event, twice the
    // limit.
    EXPECT_EQ(manager->getSessionId(at(kStart + 7200), false), replacement);
    EXPECT_EQ(changes, 1);
}

// Session times never stay ahead of the clock, where no event could find the session idle until
// the clock caught up with them: an event stamped ahead counts as captured now, and a clock set
// back takes the session's times back with it.
TEST_F(SessionManagerTest, TheSessionStillEndsAfterAPauseWhenTimesLieAheadOfTheClock) {
    struct Case {
        const char* name;
        double clock;  // seconds after kStart, when the odd event is captured
        double event;  // its time
    };
    const std::vector<Case> cases = {
        {"an event stamped ten days ahead", 60, 60 + 10 * 86400},
        {"the clock set back a day", -86400, -86400},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        now = kStart;
        startAtKStart();
        now = kStart + c.clock;
        EXPECT_EQ(manager->getSessionId(at(kStart + c.event), false), "first");
        // In the first case the event at 864060 must count as 60, so the session is 1800.001 s
        // idle at 1860.001. In the second the last activity must move from 0 back to -86400. If
        // either time stayed ahead of the clock, the pause would come out negative and the session
        // would never look idle.
        now = kStart + c.clock + 1800.001;
        const auto afterThePause = manager->getSessionId(at(now), false);
        EXPECT_NE(afterThePause, "first");
        EXPECT_TRUE(afterThePause);
        EXPECT_EQ(changes, 1);
    }
}

TEST_F(SessionManagerTest, ThreadsCrossingAnExpiryTogetherMakeOneNewSession) {
    startAtKStart();
    now = kStart + 2000;
    // Sized before the threads start, so no element moves and each thread writes to its own
    // without a lock.
    std::vector<std::optional<std::string>> seen(8);
    std::vector<std::thread> threads;
    for (auto& result : seen) {
        threads.emplace_back([&] { result = manager->getSessionId(at(kStart + 2000), false); });
    }
    for (auto& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(changes, 1);
    // A set folds equal identifiers together, so a size of 1 means that all eight threads got the
    // same answer.
    const std::set<std::optional<std::string>> distinct(seen.begin(), seen.end());
    ASSERT_EQ(distinct.size(), 1u);
    EXPECT_NE(*distinct.begin(), "first");
}

TEST_F(SessionManagerTest, TheLifecycleFeedRotatesAfterAPauseAndIgnoresRepeats) {
    startAtKStart();
    publisher.appDidEnterBackground();
    // A second background call without a return in between must change nothing.
    publisher.appDidEnterBackground();
    EXPECT_EQ(changes, 0);
    now = kStart + 1800.001;
    // The return itself rotates the session, with no capture needed.
    publisher.appDidBecomeActive();
    EXPECT_EQ(changes, 1);
    const auto rotated = manager->getSessionId(at(kStart + 1800.001), true);
    EXPECT_NE(rotated, "first");
    publisher.appDidBecomeActive();
    now = kStart + 4000;
    // The rotated session is 2199.999 s idle here, past the limit, but the app never left the
    // foreground, so this call is a repeat and not a return. Rotating on it would make the count
    // 2.
    publisher.appDidBecomeActive();
    EXPECT_EQ(changes, 1);
}

TEST_F(SessionManagerTest, AResetSessionStillFollowsTheLifecycle) {
    startAtKStart();
    manager->resetSession();
    EXPECT_EQ(changes, 1);
    publisher.appDidEnterBackground();
    // The reset leaves a session that is 1800.001 s idle here. In the background it is cleared
    // without a successor, which shows that the reset did not lose the background state.
    EXPECT_EQ(captureAt(1800.001), std::nullopt);
    publisher.appDidBecomeActive();
    EXPECT_TRUE(captureAt(1801));
}

TEST_F(SessionManagerTest, AReleasedManagerIgnoresTheLifecycleFeed) {
    // The publisher outlives the manager here. Its later calls must neither reach the destroyed
    // object nor produce a change.
    manager.reset();
    publisher.appDidEnterBackground();
    publisher.appDidBecomeActive();
    EXPECT_EQ(changes, 0);
}

TEST_F(SessionManagerTest, NewIdentifiersAreLowerCaseTimeOrderedVersion7) {
    bool completed = false;
    std::vector<std::string> ids;
    for (int i = 0; i < 50; ++i) {
        // Each call replaces the session that is already running, so the loop collects 50
        // different identifiers.
        manager->startSession([&] { completed = true; });
        ids.push_back(*manager->getSessionId(at(kStart), true));
    }
    EXPECT_TRUE(completed);
    for (size_t i = 0; i < ids.size(); ++i) {
        const auto parsed = DideDorUuid::parse(ids[i]);
        ASSERT_TRUE(parsed) << ids[i];
        // Writing the parsed value back must give the same text, which rules out upper-case digits
        // and other spellings that a parser might accept.
        EXPECT_EQ(parsed->toString(), ids[i]);
        // The version is the upper half of byte 6.
        EXPECT_EQ(parsed->bytes[6] >> 4, 7);
        if (i > 0) {
            // Lower-case hexadecimal of fixed width sorts as text just as its bytes do. The
            // comparison is strict, so identifiers made in quick succession may not be equal
            // either.
            EXPECT_LT(ids[i - 1], ids[i]);
        }
    }
}

// Under a wrapper that manages sessions the manager changes nothing on its own, in any state;
// the wrapper's own identifier is still taken.
TEST_F(SessionManagerTest, UnderAWrapperThatManagesSessionsOnlyTheWrappersIdentifierChangesIt) {
    struct Operation {
        const char* name;
        std::function<void()> run;
    };
    bool completed = false;
    const std::vector<Operation> operations = {
        {"an event after the idle limit", [&] { manager->getSessionId(at(kStart + 1800.001), false); }},
        {"an event after the maximum length", [&] { manager->getSessionId(at(kStart + 86400.001), false); }},
        {"starting a session", [&] { manager->startSession([&] { completed = true; }); }},
        {"resetting the session", [&] { manager->resetSession(); }},
        {"returning after the idle limit",
         [&] {
             now = kStart + 1800.001;
             publisher.appDidEnterBackground();
             publisher.appDidBecomeActive();
         }},
    };
    // The library name holds for the whole process, so it must be put back before the test ends.
    // The checks in the loop are the kind that continue after a failure, so they cannot skip that
    // step.
    setLibraryName(std::string(kReactNativeLibraryName));
    for (const bool hasSession : {true, false}) {
        for (const Operation& operation : operations) {
            SCOPED_TRACE(std::string(operation.name) + (hasSession ? " with a session" : " without one"));
            now = kStart;
            // This call must work under the wrapper as well, or the comparison after the operation
            // would not find the identifier it set. Passing no identifier covers the other rule,
            // that no operation may start a session.
            manager->setSessionId(hasSession ? std::optional<std::string>("wrapper's") : std::nullopt,
                                  at(kStart), Reason::customSessionId);
            changes = 0;
            operation.run();
            EXPECT_EQ(changes, 0);
            EXPECT_EQ(manager->getSessionId(at(kStart), true),
                      hasSession ? std::optional<std::string>("wrapper's") : std::nullopt);
        }
    }
    manager->setSessionId("chosen by the wrapper");
    setLibraryName(std::string(kLibraryName));
    // The completion passed to startSession is not called when the start is refused.
    EXPECT_FALSE(completed);
    EXPECT_EQ(manager->getSessionId(at(kStart), true), "chosen by the wrapper");
}

TEST(SharedSessionManager, IsTheSharedSdksManager) {
    EXPECT_EQ(DideDorSDK::shared()->sessionManager(), DideDorSessionManager::shared());
    EXPECT_NE(DideDorSessionManager::shared(), nullptr);
}

TEST(SessionIdChangeReason, RawValuesReadBackAndUnknownTextIsNoReason) {
    for (const Reason reason :
         {Reason::sessionIdEmpty, Reason::sessionStart, Reason::sessionEnd, Reason::sessionReset,
          Reason::sessionTimeout, Reason::sessionPastMaximumLength, Reason::customSessionId}) {
        EXPECT_EQ(DideDorSessionManager::reasonFromRawValue(DideDorSessionManager::rawValue(reason)), reason);
    }
    EXPECT_EQ(DideDorSessionManager::rawValue(Reason::sessionEnd), "Session ended");
    // The lookup is case-sensitive: one capital letter makes the text unknown.
    EXPECT_EQ(DideDorSessionManager::reasonFromRawValue("Session Ended"), std::nullopt);
}

}  // namespace
}  // namespace didedor
