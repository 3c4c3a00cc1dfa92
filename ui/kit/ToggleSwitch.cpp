#include "ui/kit/ToggleSwitch.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"

#include <QPainter>

namespace tavlen {

namespace {

constexpr QSize kTrack(38, 22);
constexpr qreal kKnobInset = 2;

}  // namespace

ToggleSwitch::ToggleSwitch(QWidget* parent) : QAbstractButton(parent) {
    setCheckable(true);
    setFocusPolicy(Qt::StrongFocus);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, qOverload<>(&QWidget::update));
}

QSize ToggleSwitch::sizeHint() const {
    return kTrack;
}

void ToggleSwitch::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track =
        QRectF(QPointF(0, 0), QSizeF(kTrack)).translated(0, (height() - kTrack.height()) / 2.0);
    const qreal opacity = isEnabled() ? 1.0 : 0.4;
    const QColor fill = isChecked() ? themed(CTTheme::accent()) : themed(CTTheme::strongFill());
    paintRounded(painter, track, track.height() / 2, withOpacity(fill, opacity), themed(CTTheme::hairline()));
    const qreal knob = track.height() - 2 * kKnobInset;
    const qreal x = isChecked() ? track.right() - kKnobInset - knob : track.left() + kKnobInset;
    painter.setPen(Qt::NoPen);
    painter.setBrush(withOpacity(Qt::white, opacity));
    painter.drawEllipse(QRectF(x, track.top() + kKnobInset, knob, knob));
    if (hasFocus()) {
        painter.setBrush(Qt::NoBrush);
        painter.setPen(QPen(withOpacity(themed(CTTheme::accent()), 0.5), 2));
        painter.drawRoundedRect(track.adjusted(-1, -1, 1, 1), track.height() / 2 + 1, track.height() / 2 + 1);
    }
}

}  // namespace tavlen
