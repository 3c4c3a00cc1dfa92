/*
 * Translates between a QAbstractButton and the accessibility interface: name and state are read
 * from the button on each request, and the press action goes back to it as a click. Requests not
 * handled here pass to QAccessibleWidget.
 */
#include "ui/kit/AccessibleButton.h"

#include <QAbstractButton>

namespace tavlen {

AccessibleButton::AccessibleButton(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::PushButton) {}

QAbstractButton* AccessibleButton::button() const {
    return static_cast<QAbstractButton*>(widget());
}

QString AccessibleButton::text(QAccessible::Text text) const {
    // An explicit accessible name wins and is returned by the base class unchanged. Otherwise a
    // stored "Save && Close" is read as "Save & Close".
    if (text == QAccessible::Name && widget()->accessibleName().isEmpty()) {
        // The title is kept with its ampersands doubled, so that it makes no mnemonic.
        return button()->text().replace(QStringLiteral("&&"), QStringLiteral("&"));
    }
    return QAccessibleWidget::text(text);
}

QAccessible::State AccessibleButton::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.pressed = button()->isDown();
    state.checkable = button()->isCheckable();
    state.checked = button()->isChecked();
    return state;
}

QStringList AccessibleButton::actionNames() const {
    return QStringList{pressAction()} + QAccessibleWidget::actionNames();
}

void AccessibleButton::doAction(const QString& actionName) {
    if (actionName == pressAction()) {
        if (button()->isEnabled()) {
            button()->click();
        }
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

}  // namespace tavlen
