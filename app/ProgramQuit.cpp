/*
 * Brings termination signals and the application's Quit event to one exit from the event loop,
 * with code 0.
 */
#include "app/ProgramQuit.h"

#include <QCoreApplication>
#include <QEvent>
#include <QLoggingCategory>

#include "platform/TerminationSignals.h"

Q_LOGGING_CATEGORY(lcQuit, "tavlen.app.quit")

namespace tavlen {

void quitProgram() {
    QCoreApplication::exit(0);
}

QuitRequests::QuitRequests() {
    auto* termination = new TerminationSignals(this);
    if (!termination->isActive())
        qCWarning(lcQuit) << "SIGTERM, SIGINT and SIGHUP end the program without saving: their handlers "
                             "could not be set up";
    connect(termination, &TerminationSignals::received, this, [](int signalNumber) {
        qCInfo(lcQuit) << "Quitting on signal" << signalNumber;
        quitProgram();
    });
    qApp->installEventFilter(this);
}

QuitRequests::~QuitRequests() {
    qApp->removeEventFilter(this);
}

bool QuitRequests::eventFilter(QObject* watched, QEvent* event) {
    // A filter on the application object also sees events bound for other objects, hence the check
    // of the receiver.
    if (watched == qApp && event->type() == QEvent::Quit) {
        quitProgram();
        // Consumes the event; passed on, it would reach Qt's own quit handling, which asks the
        // windows to close.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tavlen
