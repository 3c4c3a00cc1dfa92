// The app's accessibility check and selection capture, run by the tests in a D-Bus session of
// their own whose accessibility bus is not running yet:
//
//   dbus-run-session -- tavlen-test-accessibility DISPLAY
//
// It prints "bus-before 0|1", then "trusted 0|1" as answered right after start-up, before any
// event has been handled, then "captured TEXT" for the selection of the active window, and last
// "bus-after 0|1": whether the accessibility bus has come up within a few seconds.
#include "app/AccessibilityPermission.h"
#include "app/SelectionService.h"
#include "tests/app/support/PatientDesktopTimings.h"

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusServiceWatcher>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <cstdio>

namespace {

void say(const QByteArray& line) {
    std::printf("%s\n", line.constData());
    std::fflush(stdout);
}

const QString busService = QStringLiteral("org.a11y.Bus");

bool busRuns() {
    return QDBusConnection::sessionBus().interface()->isServiceRegistered(busService);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2)
        return 2;
    qputenv("DISPLAY", argv[1]);
    qputenv("QT_QPA_PLATFORM", "xcb");
    QGuiApplication app(argc, argv);
    say(QByteArray("bus-before ") + (busRuns() ? "1" : "0"));
    tavlen::AccessibilityPermission permission;
    say(QByteArray("trusted ") + (permission.isProcessTrusted(false) ? "1" : "0"));

    tavlen::SelectionService selection(apptest::patientDesktopTimings());
    say("captured " + QCoro::waitFor(selection.captureSelectedText()).value_or(QString()).toUtf8());

    QDBusServiceWatcher watcher(busService, QDBusConnection::sessionBus(),
                                QDBusServiceWatcher::WatchForRegistration);
    QEventLoop waiting;
    QObject::connect(&watcher, &QDBusServiceWatcher::serviceRegistered, &waiting, &QEventLoop::quit);
    QTimer::singleShot(10000, &waiting, &QEventLoop::quit);
    if (!busRuns())
        waiting.exec();
    say(QByteArray("bus-after ") + (busRuns() ? "1" : "0"));
    return 0;
}
