#pragma once

#include <QObject>

// Whether this desktop lets the app read other applications' selections and type into them:
// trusted when the X server lets us synthesise keys (XTest), which the copy and paste keys need;
// known at once, without a round trip. The accessibility bus serves only the fallback that reads a
// selection an application would not copy, so its absence costs that fallback and nothing more.
class AccessibilityStatus : public QObject {
    Q_OBJECT
public:
    explicit AccessibilityStatus(QObject* parent = nullptr);

    bool isTrusted() const { return m_keyInjection; }

    // Asks D-Bus to start the accessibility bus when nobody runs it yet. Never waits; the outcome
    // is only logged.
    void startBusIfMissing();

    // Switches the desktop's accessibility on (org.a11y.Status IsEnabled), which is what makes
    // toolkits expose their text to the bus. Asynchronous.
    void requestAccess();

private:
    bool m_keyInjection = false;
};
