/*
 * Runs a dbus-daemon as a child process for the object's lifetime: the constructor blocks until
 * the daemon has printed its address, the destructor until it has ended or the waits run out.
 */
#include "tests/platform/tools/PrivateSessionBus.h"

#include "tests/platform/tools/DesktopTestSupport.h"

namespace desktoptest {

PrivateSessionBus::PrivateSessionBus() {
    m_daemon.start(QStringLiteral("dbus-daemon"),
                   {QStringLiteral("--config-file=") + QStringLiteral(TAVLEN_BARE_SESSION_BUS_CONFIG),
                    QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
    QByteArray printed;
    // The address may come in pieces, so reading goes on to the line break. A timeout or an ended
    // daemon also stops the loop, and with nothing printed the address stays empty.
    while (!printed.contains('\n') && m_daemon.waitForReadyRead(conditionTimeoutMs))
        printed += m_daemon.readAllStandardOutput();
    m_address = QString::fromUtf8(printed.trimmed());
}

PrivateSessionBus::~PrivateSessionBus() {
    if (m_daemon.state() == QProcess::NotRunning)
        return;
    m_daemon.terminate();
    if (!m_daemon.waitForFinished(conditionTimeoutMs)) {
        m_daemon.kill();
        m_daemon.waitForFinished(conditionTimeoutMs);
    }
}

}  // namespace desktoptest
