/*
 * Turns a button's pressed and released signals into an animated scale. Either signal starts a
 * motion towards its target, and apply() stores each step and hands it to an effect that exists
 * only while the scale differs from 1.
 */
#include "ui/kit/PressFeedback.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/ScaleFadeEffect.h"

#include <QAbstractButton>

namespace tavlen {
namespace {
constexpr qreal pressedScale = 0.97;
}

PressFeedback::PressFeedback(QAbstractButton* button, UiClock& clock)
    : QObject(button), button_(button), motion_(clock) {
    connect(button, &QAbstractButton::pressed, this, [this] { animateTo(pressedScale); });
    connect(button, &QAbstractButton::released, this, [this] { animateTo(1.0); });
}

void PressFeedback::animateTo(qreal target) {
    // Captured by value because apply() changes scale_ at each step. A release at 0.98 eases from
    // there: halfway, the scale is 0.99.
    const qreal from = scale_;
    motion_.start(CTTheme::pressAnimation,
                  [this, from, target](double t) { apply(from + (target - from) * t); });
}

void PressFeedback::apply(qreal scale) {
    scale_ = scale;
    auto* effect = qobject_cast<ScaleFadeEffect*>(button_->graphicsEffect());
    if (qFuzzyCompare(scale, 1.0)) {
        if (effect) {
            button_->setGraphicsEffect(nullptr);  // at rest the button draws directly
        }
        return;
    }
    if (!effect) {
        effect = new ScaleFadeEffect(button_);
        button_->setGraphicsEffect(effect);
    }
    effect->setScale(scale);
}

}  // namespace tavlen
