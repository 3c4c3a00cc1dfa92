/*
 * Keeps one off-screen widget and has Qt's accessibility layer see it as an alert. The constructor
 * installs the interface factory before it creates the widget, and each announcement then reuses
 * that widget. A QApplication must exist before the first call to instance(), because that call
 * creates a widget.
 */
#include "ui/kit/AccessibilityAnnouncer.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QWidget>

namespace tavlen {
namespace {

// A type of its own, so that alertFactory can pick this widget out with qobject_cast.
class AlertWidget : public QWidget {
    Q_OBJECT

public:
    AlertWidget() { setObjectName(QStringLiteral("accessibilityAlert")); }
};

class AccessibleAlert : public QAccessibleWidget {
public:
    explicit AccessibleAlert(QWidget* widget) : QAccessibleWidget(widget, QAccessible::AlertMessage) {}
};

QAccessibleInterface* alertFactory(const QString&, QObject* object) {
    if (qobject_cast<AlertWidget*>(object)) {
        return new AccessibleAlert(static_cast<QWidget*>(object));
    }
    return nullptr;
}

}  // namespace

AccessibilityAnnouncer& AccessibilityAnnouncer::instance() {
    static AccessibilityAnnouncer announcer;
    return announcer;
}

AccessibilityAnnouncer::AccessibilityAnnouncer() {
    QAccessible::installFactory(alertFactory);
    alert_ = new AlertWidget;  // lives as long as the process
    alert_->setAttribute(Qt::WA_DontShowOnScreen);
}

void AccessibilityAnnouncer::announce(const QString& message) {
    // The name is set before the event is raised, so a reader that responds to the event finds the
    // new message.
    alert_->setAccessibleName(message);
    QAccessibleEvent event(alert_, QAccessible::Alert);
    QAccessible::updateAccessibility(&event);
}

}  // namespace tavlen

#include "AccessibilityAnnouncer.moc"
