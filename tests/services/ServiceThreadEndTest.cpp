// The service thread's end with the application object, in a program whose tests make their own.
#include "platform/CrossThread.h"
#include "services/ServiceThread.h"

#include <QCoreApplication>
#include <QThread>

#include <atomic>
#include <optional>
#include <semaphore>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// Holds the service thread until the application's end has begun: Qt runs the routines of its end
// last added first, so this one runs just before the service thread's own.
std::binary_semaphore serviceThreadReleased(0);
void releaseServiceThread() {
    serviceThreadReleased.release();
}

// A quit while the service thread is busy (a keyring slow to answer at start-up): what was sent
// there meanwhile still runs when the thread comes to it, there, and finds the thread's home as it
// was, neither gone nor made anew. The home, with what the services keep there, goes after it,
// on that thread.
TEST(ServiceThreadEndTest, WorkSentBeforeTheQuitRunsThereAndFindsTheSameHomeWhichGoesAfterIt) {
    int argc = 1;
    char name[] = "service-thread-end-test";
    char* argv[] = {name, nullptr};
    std::optional<QCoreApplication> application(std::in_place, argc, argv);
    QObject* const home = &serviceThreadHome();
    const QThread* const thread = home->thread();
    std::atomic<const QThread*> threadSeen = nullptr;
    std::atomic<QObject*> homeSeen = nullptr;
    std::atomic<const QThread*> homeDeletedOn = nullptr;
    QObject::connect(home, &QObject::destroyed, [&] { homeDeletedOn = QThread::currentThread(); });
    QMetaObject::invokeMethod(home, crossThread([] { serviceThreadReleased.acquire(); }));
    QMetaObject::invokeMethod(home, crossThread([&] {
                                  threadSeen = QThread::currentThread();
                                  homeSeen = &serviceThreadHome();
                              }));
    qAddPostRoutine(releaseServiceThread);

    application.reset();
    EXPECT_EQ(threadSeen.load(), thread);
    EXPECT_EQ(homeSeen.load(), home);
    EXPECT_EQ(homeDeletedOn.load(), thread);
}

}  // namespace
}  // namespace tavlen
