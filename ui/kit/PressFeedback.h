// The press feedback every button of the kit shares: the whole button, label included, shrinks to
// 0.97 while pressed and returns on release, both eased over the press animation.
#pragma once

#include "ui/kit/Motion.h"

#include <QObject>

class QAbstractButton;

namespace tavlen {

class ScaleFadeEffect;

class PressFeedback : public QObject {
    Q_OBJECT

public:
    explicit PressFeedback(QAbstractButton* button, UiClock& clock = systemUiClock());

    qreal scale() const { return scale_; }

private:
    void animateTo(qreal target);
    void apply(qreal scale);

    QAbstractButton* button_;
    Motion motion_;
    qreal scale_ = 1.0;
};

}  // namespace tavlen
