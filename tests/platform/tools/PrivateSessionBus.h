#pragma once

#include <QProcess>
#include <QString>

namespace desktoptest {

// A D-Bus session bus of the test's own that starts nothing on demand: no Secret Service, no
// desktop portal, no accessibility bus. Only what the test serves on it answers, whatever the
// machine has installed, and nothing the machine runs owns a name on it. Stopped with this object.
class PrivateSessionBus {
public:
    PrivateSessionBus();
    ~PrivateSessionBus();
    PrivateSessionBus(const PrivateSessionBus&) = delete;
    PrivateSessionBus& operator=(const PrivateSessionBus&) = delete;

    // Empty when the bus did not start.
    QString address() const { return m_address; }

private:
    QProcess m_daemon;
    QString m_address;
};

}  // namespace desktoptest
