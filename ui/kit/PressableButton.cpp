/*
 * Gives a button made of child widgets its size, focus ring and key handling. The size hints come
 * from the layout when there is one, as QAbstractButton does not measure child widgets.
 */
#include "ui/kit/PressableButton.h"

#include "ui/kit/AccessibleButton.h"
#include "ui/kit/AccessibleFactory.h"
#include "ui/kit/KeyboardButton.h"
#include "ui/kit/Painting.h"
#include "ui/kit/PressFeedback.h"

#include <QKeyEvent>
#include <QLayout>
#include <QPainter>

namespace tavlen {

// The feedback is a QObject child of the button and is deleted with it, so press_ needs no delete.
PressableButton::PressableButton(QWidget* parent) : QAbstractButton(parent), press_(new PressFeedback(this)) {
    provideAccessibleInterface<PressableButton, AccessibleButton>();
    KeyboardButton::makeTabStop(*this);
    setCursor(Qt::PointingHandCursor);
}

QSize PressableButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize PressableButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void PressableButton::paintEvent(QPaintEvent*) {
    if (hasFocus()) {
        QPainter painter(this);
        paintFocusRing(painter, QRectF(rect()), focusRingRadius_);
    }
}

void PressableButton::keyPressEvent(QKeyEvent* event) {
    // Keys that runOnReturn() does not take go on to QAbstractButton, which handles Space.
    if (!KeyboardButton::runOnReturn(*this, *event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

}  // namespace tavlen
