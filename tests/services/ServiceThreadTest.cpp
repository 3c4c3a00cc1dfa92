#include "services/HttpTransfer.h"
#include "services/ServiceThread.h"

#include <QThread>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// The service thread's first request and a caller's (a rewrite stream starting while the kept
// session is checked at start-up) ask for the manager at once: there must be one, and neither
// thread may read the pointer while the other writes it (the race detector's build checks that).
TEST(ServiceThreadTest, TheServiceThreadsManagerIsOneWhicheverThreadAsksFirst) {
    QFuture<QNetworkAccessManager*> askedThere = startOnServiceThread<QNetworkAccessManager*>(
        []() -> QCoro::Task<QNetworkAccessManager*> { co_return &serviceThreadNetworkAccessManager(); });
    QNetworkAccessManager* askedHere = &serviceThreadNetworkAccessManager();
    askedThere.waitForFinished();

    EXPECT_EQ(askedThere.result(), askedHere);
    EXPECT_EQ(askedHere->thread(), serviceThreadHome().thread());
}

}  // namespace
}  // namespace tavlen
