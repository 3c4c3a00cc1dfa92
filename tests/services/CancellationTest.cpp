/*
 * Checks how a cancellable task, the tokens it hands out and the coroutines that sleep on them end
 * together. A task has one current token at a time; starting, renewing, cancelling or destroying
 * the task cancels the token before it. A cancelled coroutine learns of it through an exception at
 * its sleep, which needs the event loop to turn, so the tests spin a loop before they look at the
 * outcome.
 */
#include "services/Cancellation.h"

#include <QEventLoop>
#include <QTimer>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

using namespace std::chrono_literals;

// Spins the event loop until `done` holds; a watchdog ends a hang instead of blocking the suite.
template <typename Done>
bool spinUntil(Done done) {
    // The zero-interval timer asks again on each turn of the loop, so other events run between two
    // checks.
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) {
            loop.quit();
        }
    });
    poll.start(0);
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    loop.exec();
    // Asks once more, so the result is false when the watchdog ended the loop and not the
    // condition.
    return done();
}

TEST(CancellationTest, StartCancelsTheTaskItReplaces) {
    CancellableTask task;
    QStringList record;
    // Makes a body that records its start and, only if its sleep runs out, its waking. With an
    // hour to sleep, a waking entry can come only from a cancel that failed to throw.
    const auto body = [&record](QString name) {
        return [&record, name](CancellationToken token) -> QCoro::Task<> {
            record.append(name + QStringLiteral(" started"));
            co_await token.sleep(1h);
            record.append(name + QStringLiteral(" woke"));
        };
    };
    // The body runs inside start() up to its first suspension, so its first entry is recorded
    // before start() returns.
    task.start(body(QStringLiteral("first")));
    EXPECT_TRUE(task.isRunning());
    task.start(body(QStringLiteral("second")));
    EXPECT_TRUE(task.isRunning());
    task.cancel();
    EXPECT_FALSE(task.isRunning());
    // Let the woken sleepers run on; neither may record anything more.
    QEventLoop settle;
    QTimer::singleShot(0, &settle, &QEventLoop::quit);
    settle.exec();
    EXPECT_EQ(record, (QStringList{"first started", "second started"}));
}

TEST(CancellationTest, ARenewedTokenEndsWithTheHandleLikeAStartedTask) {
    CancellableTask task;
    task.start([](CancellationToken token) -> QCoro::Task<> { co_await token.sleep(1h); });
    // renew() hands out a live token without a body to run, so the task has a token and yet is not
    // running. The next renew() cancels that token as it issues another.
    const CancellationToken first = task.renew();
    EXPECT_FALSE(task.isRunning());
    EXPECT_FALSE(first.isCancelled());
    const CancellationToken second = task.renew();
    EXPECT_TRUE(first.isCancelled());
    EXPECT_FALSE(second.isCancelled());
    task.cancel();
    EXPECT_TRUE(second.isCancelled());
}

TEST(CancellationTest, SleepEndsOnTimeOrAtOnceOnCancel) {
    CancellableTask task;
    bool woke = false;
    bool cancelled = false;
    task.start([&](CancellationToken token) -> QCoro::Task<> {
        co_await token.sleep(1ms);
        woke = true;
        try {
            co_await token.sleep(1h);
        } catch (const TaskCancelled&) {
            cancelled = true;
        }
    });
    // Cancelling before the short sleep is over would end the body there, and the second sleep
    // would never be tested.
    ASSERT_TRUE(spinUntil([&] { return woke; }));
    task.cancel();
    EXPECT_TRUE(spinUntil([&] { return cancelled; })) << "an hour's sleep did not end on cancel";
}

TEST(CancellationTest, CancelActionsRunOnceAndOnlyForLiveContexts) {
    CancellableTask task;
    CancellationToken captured;
    task.start([&captured](CancellationToken token) -> QCoro::Task<> {
        captured = token;
        co_return;
    });
    EXPECT_FALSE(task.isRunning()) << "a body that returned is no longer running";
    int live = 0;
    int gone = 0;
    QObject context;
    captured.onCancel(&context, [&live] { ++live; });
    {
        // This context is destroyed before the cancel, which must drop its action: gone stays 0.
        QObject shortLived;
        captured.onCancel(&shortLived, [&gone] { ++gone; });
    }
    task.cancel();
    // The second cancel must not run the action again, so live is 1, not 2.
    task.cancel();
    EXPECT_EQ(live, 1);
    EXPECT_EQ(gone, 0);
    EXPECT_TRUE(captured.isCancelled());
    captured.onCancel(&context, [&live] { ++live; });
    EXPECT_EQ(live, 2) << "an action added after the cancel runs at once";
    EXPECT_THROW(captured.throwIfCancelled(), TaskCancelled);
}

TEST(CancellationTest, DestroyingTheHandleCancels) {
    CancellationToken captured;
    {
        CancellableTask task;
        task.start([&captured](CancellationToken token) -> QCoro::Task<> {
            captured = token;
            co_await token.sleep(1h);
        });
        // The token copied out of the body outlives the task and shows its state from outside.
        EXPECT_FALSE(captured.isCancelled());
    }
    EXPECT_TRUE(captured.isCancelled());
}

}  // namespace
}  // namespace tavlen
