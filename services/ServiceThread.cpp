#include "services/ServiceThread.h"

#include "platform/CrossThread.h"

#include <QCoreApplication>
#include <QThread>

#include <utility>

namespace tavlen {
namespace {

struct ServiceThread {
    QThread thread;
    QObject* home = new QObject;
};

ServiceThread* running = nullptr;

void endServiceThread() {
    ServiceThread* service = std::exchange(running, nullptr);
    QMetaObject::invokeMethod(service->home, crossThread([service] { delete service->home; }),
                              Qt::BlockingQueuedConnection);
    service->thread.quit();
    service->thread.wait();
    delete service;
}

}  // namespace

QObject& serviceThreadHome() {
    if (!running) {
        running = new ServiceThread;
        running->thread.setObjectName(QStringLiteral("tavlen-services"));
        running->home->moveToThread(&running->thread);
        running->thread.start();
        qAddPostRoutine(endServiceThread);
    }
    return *running->home;
}

}  // namespace tavlen
