#pragma once

#include <QObject>

class QDBusServiceWatcher;

// Whether this desktop lets the app read other applications' selections and type into them:
// trusted when the X server offers key injection (XTest) and the accessibility bus answers. The
// bus's presence is followed through D-Bus name-owner changes, so isTrusted() never waits.
class AccessibilityStatus : public QObject {
    Q_OBJECT
public:
    explicit AccessibilityStatus(QObject* parent = nullptr);

    bool isTrusted() const { return m_keyInjection && m_busPresent; }

    // Switches the desktop's accessibility on (org.a11y.Status IsEnabled), which is what makes
    // toolkits expose their text to the bus. Asynchronous; the result arrives as trustChanged().
    void requestAccess();

signals:
    void trustChanged(bool trusted);

private:
    void setBusPresent(bool present);

    QDBusServiceWatcher* m_watcher = nullptr;
    bool m_keyInjection = false;
    bool m_busPresent = false;
};
