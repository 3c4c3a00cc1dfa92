// A test fixture that runs the local service double in-process on a free loopback port, with a
// fresh state and a session of the default user for every test.
#pragma once

#include "devserver/devserver.h"
#include "services/Cancellation.h"
#include "services/HttpTransfer.h"
#include "services/StreamTransfer.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

namespace tavlen {

class ServiceDoubleFixture : public testing::Test {
protected:
    void SetUp() override {
        server_.start();
        token_ = QString::fromStdString(server_.control().issueSession().token);
    }
    void TearDown() override {
        // Idle keep-alive connections would hold the server's stop() for its keep-alive time.
        sharedNetworkAccessManager().clearConnectionCache();
        closeStreamConnections();
        closeStreamConnections();
        server_.stop();
    }

    devserver::Control& control() { return server_.control(); }
    QUrl baseUrl() const { return QUrl(QString::fromStdString(server_.baseUrl())); }
    const QString& token() const { return token_; }

    // Runs `body` as a cancellable task and returns when it has ended. A watchdog ends a test
    // that hangs instead of blocking the suite.
    void runTask(CancellableTask& task, CancellableTask::Body body) {
        QEventLoop loop;
        bool ended = false;
        task.start([&, body = std::move(body)](CancellationToken token) -> QCoro::Task<> {
            struct EndMarker {
                bool& ended;
                QEventLoop& loop;
                ~EndMarker() {
                    ended = true;
                    loop.quit();
                }
            } marker{ended, loop};
            co_await body(token);
        });
        QTimer::singleShot(std::chrono::seconds(20), &loop, &QEventLoop::quit);
        if (!ended) {
            loop.exec();
        }
        ASSERT_TRUE(ended) << "the task did not end";
    }

private:
    devserver::DevServer server_;
    QString token_;
};

}  // namespace tavlen
