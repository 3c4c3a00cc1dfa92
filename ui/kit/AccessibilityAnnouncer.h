// Speaks a short message through assistive technology ("Rewrite ready", a HUD toast). Qt has no
// announcement call, so the message becomes the name of a hidden alert-role widget and an Alert
// event is raised on it; screen readers read alerts as they arrive.
#pragma once

#include <QString>

class QWidget;

namespace tavlen {

class AccessibilityAnnouncer {
public:
    static AccessibilityAnnouncer& instance();

    void announce(const QString& message);
    // The alert widget, for tests that inspect what was announced.
    QWidget* alertWidget() const { return alert_; }

private:
    AccessibilityAnnouncer();

    QWidget* alert_;
};

}  // namespace tavlen
