#include "ui/kit/PressableButton.h"

#include "ui/kit/PressFeedback.h"

#include <QLayout>

namespace tavlen {

PressableButton::PressableButton(QWidget* parent) : QAbstractButton(parent), press_(new PressFeedback(this)) {
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::PointingHandCursor);
}

QSize PressableButton::sizeHint() const {
    return layout() ? layout()->sizeHint() : QAbstractButton::sizeHint();
}

QSize PressableButton::minimumSizeHint() const {
    return layout() ? layout()->minimumSize() : QAbstractButton::minimumSizeHint();
}

void PressableButton::paintEvent(QPaintEvent*) {}

}  // namespace tavlen
