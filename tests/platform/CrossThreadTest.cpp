#include "platform/CrossThread.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <stdexcept>

namespace tavlen {
namespace {

using namespace std::chrono_literals;

TEST(CrossThreadTest, APoolTaskRunsOffTheCallersThreadAndItsResultOrThrowReachesTheFuture) {
    QThreadPool pool;
    QFuture<QThread*> ranOn = runOnPool(pool, [] { return QThread::currentThread(); });
    QFuture<int> threw = runOnPool(pool, []() -> int { throw std::runtime_error("refused"); });

    ranOn.waitForFinished();
    EXPECT_NE(ranOn.result(), QThread::currentThread());
    EXPECT_THROW(threw.waitForFinished(), std::runtime_error);
}

// A queued call to another thread's object runs there with what it captured, and what it wrote
// comes back with a call queued to this thread (the race detector's build checks both hand-offs).
TEST(CrossThreadTest, AQueuedCallCarriesItsCapturesThereAndBack) {
    QThread worker;
    worker.start();
    QObject there;
    there.moveToThread(&worker);
    QObject here;
    QEventLoop loop;
    QString answer;
    QThread* answeredOn = nullptr;
    QMetaObject::invokeMethod(
        &there, crossThread([&here, &loop, &answer, &answeredOn, question = QStringLiteral("ping")] {
            QString reply = question + QStringLiteral(" pong");
            QThread* thread = QThread::currentThread();
            QMetaObject::invokeMethod(&here, crossThread([&, reply, thread] {
                answer = reply;
                answeredOn = thread;
                loop.quit();
            }));
        }));
    QTimer::singleShot(20s, &loop, &QEventLoop::quit);
    loop.exec();
    worker.quit();
    worker.wait();

    EXPECT_EQ(answer, QStringLiteral("ping pong"));
    EXPECT_EQ(answeredOn, &worker);
}

}  // namespace
}  // namespace tavlen
