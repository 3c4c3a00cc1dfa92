// The tray question: whether a tray host shows tray icons, asked of the desktop on a worker.
#include "app/StatusMenuController.h"

#include <gtest/gtest.h>

#include <QApplication>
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
TEST(TrayQuestionTest, TheDesktopIsAskedOffTheUiThreadAndTheLastQuestionGetsAnAnswer) {
    std::atomic<bool> available = true;
    std::atomic<bool> askedOnTheUiThread = false;
    QSemaphore asked;
    QSemaphore answer;
    StatusMenuController controller([&] {
        const bool now = available;
        askedOnTheUiThread = askedOnTheUiThread || QThread::currentThread() == qApp->thread();
        asked.release();
        // Bounded, so that a probe run on the UI thread fails the test instead of hanging it.
        answer.tryAcquire(1, timeoutMs);
        return now;
    });
    QSignalSpy changes(&controller, &StatusMenuController::trayAvailabilityChanged);
    ASSERT_TRUE(asked.tryAcquire(1, timeoutMs));
    EXPECT_FALSE(askedOnTheUiThread);
    EXPECT_FALSE(controller.isTrayAvailable());

    // The tray host goes while the first question is out.
    available = false;
    controller.checkTrayAvailability();
    answer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 1; }, timeoutMs));
    EXPECT_TRUE(controller.isTrayAvailable());
    ASSERT_TRUE(asked.tryAcquire(1, timeoutMs));
    answer.release();
    ASSERT_TRUE(QTest::qWaitFor([&] { return changes.size() == 2; }, timeoutMs));
    EXPECT_FALSE(controller.isTrayAvailable());
    EXPECT_FALSE(askedOnTheUiThread);
}

}  // namespace
}  // namespace tavlen
