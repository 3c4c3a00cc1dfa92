// The tray question: whether a tray host shows tray icons, asked of the desktop on a worker.
#include "platform/TrayAvailabilityWatch.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <atomic>

namespace tavlen {
namespace {

// Bounds the waits on the worker only so that a hang fails the test.
constexpr int timeoutMs = 30000;

// The desktop's answer takes D-Bus round trips, and a tray watcher that hangs must not freeze the
// program: the question goes to a worker, and one asked while another is out is asked again after.
TEST(TrayAvailabilityWatchTest, TheDesktopIsAskedOffTheUiThreadAndTheLastQuestionGetsAnAnswer) {
    std::atomic<bool> available = true;
    std::atomic<bool> askedOnTheUiThread = false;
    QSemaphore asked;
    QSemaphore answer;
    TrayAvailabilityWatch watch([&] {
        const bool now = available;
        askedOnTheUiThread =
            askedOnTheUiThread || QThread::currentThread() == QCoreApplication::instance()->thread();
        asked.release();
        // Bounded, so that a probe run on the UI thread fails the test instead of hanging it.
        answer.tryAcquire(1, timeoutMs);
        return now;
    });
    QSignalSpy answers(&watch, &TrayAvailabilityWatch::answered);
    QSignalSpy changes(&watch, &TrayAvailabilityWatch::trayAvailabilityChanged);
    ASSERT_TRUE(asked.tryAcquire(1, timeoutMs));
    EXPECT_FALSE(askedOnTheUiThread);
    EXPECT_FALSE(watch.isTrayAvailable());

    // The tray host goes while the first question is out.
    available = false;
    watch.check();
    answer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, timeoutMs));
    EXPECT_TRUE(watch.isTrayAvailable());
    ASSERT_TRUE(asked.tryAcquire(1, timeoutMs));
    answer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, timeoutMs));
    EXPECT_FALSE(watch.isTrayAvailable());
    EXPECT_FALSE(askedOnTheUiThread);

    // An answer that changes nothing is still heard (the program reports a missing tray on it).
    watch.check();
    ASSERT_TRUE(asked.tryAcquire(1, timeoutMs));
    answer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return answers.size() == 3; }, timeoutMs));
    EXPECT_FALSE(answers.last().first().toBool());
    EXPECT_EQ(changes.size(), 2);
}

}  // namespace
}  // namespace tavlen
