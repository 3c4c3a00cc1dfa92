#include "services/ServiceThread.h"

#include "platform/CrossThread.h"

#include <QCoreApplication>
#include <QThread>

namespace tavlen {
namespace {

struct ServiceThread {
    QThread thread;
    QObject* home = new QObject;
};

ServiceThread* running = nullptr;

// The work sent to the thread before the quit runs first, and may still ask for the thread's home:
// the thread stays the running one, and its home lives, until the thread has ended. The home goes
// as the thread ends, on that thread, with what the services keep there.
void endServiceThread() {
    ServiceThread* service = running;
    QMetaObject::invokeMethod(service->home, crossThread([service] { service->thread.quit(); }));
    service->thread.wait();
    running = nullptr;
    delete service;
}

}  // namespace

QObject& serviceThreadHome() {
    if (!running) {
        running = new ServiceThread;
        running->thread.setObjectName(QStringLiteral("tavlen-services"));
        running->home->moveToThread(&running->thread);
        QObject::connect(&running->thread, &QThread::finished, running->home, &QObject::deleteLater);
        running->thread.start();
        qAddPostRoutine(endServiceThread);
    }
    return *running->home;
}

}  // namespace tavlen
