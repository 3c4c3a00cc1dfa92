/*
 * Paints a checkable button as a track with a knob, leaving the checked state and mouse clicks to
 * QAbstractButton. Each paint reads the enabled, checked and focus states afresh, so nothing is
 * stored here. Keys go to KeyboardButton first and to the base class if not taken there.
 */
#include "ui/kit/ToggleSwitch.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/KeyboardButton.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"

#include <QKeyEvent>
#include <QPainter>

namespace tavlen {

namespace {

constexpr QSize kTrack(38, 22);
constexpr qreal kKnobInset = 2;
// The focus ring stands this far outside the track, so that it shows on the accent fill too.
constexpr int kRingMargin = 3;

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    KeyboardButton::makeTabStop(*this);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    // 38 by 22 with 3 on each side makes 44 by 28.
    return kTrack.grownBy({kRingMargin, kRingMargin, kRingMargin, kRingMargin});
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        QRectF(QPointF(kRingMargin, 0), QSizeF(kTrack)).translated(0, (height() - kTrack.height()) / 2.0);
    const qreal opacity = isEnabled() ? 1.0 : 0.4;
    const QColor fill = isChecked() ? themed(CTTheme::accent()) : themed(CTTheme::strongFill());
    paintRounded(painter, track, track.height() / 2, withOpacity(fill, opacity), themed(CTTheme::hairline()));
    const qreal knob = track.height() - 2 * kKnobInset;
    // At the hinted size the track runs from x 3 to 41 and the knob is 22 - 4 = 18 wide, so it
    // sits at 5 when off and at 41 - 2 - 18 = 21 when on.
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::white, opacity));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
    if (hasFocus()) {
        const QRectF ring = track.adjusted(-kRingMargin, -kRingMargin, kRingMargin, kRingMargin);
        paintFocusRing(painter, ring, ring.height() / 2);
    }
}

void ToggleSwitch::keyPressEvent(QKeyEvent* event) {
    // Without the fallback, Space would no longer toggle the switch.
    if (!KeyboardButton::runOnReturn(*this, *event)) {
        QAbstractButton::keyPressEvent(event);
    }
}

}  // namespace tavlen
