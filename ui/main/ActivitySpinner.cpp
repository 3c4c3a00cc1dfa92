/*
 * Paints a partial ring over a full faint one and repaints it by rescheduling itself on the UI
 * clock. Showing the widget starts the chain of ticks and hiding it drops the pending one, so a
 * hidden spinner costs no timers. The angle comes from the clock's time, not from a count of
 * frames, so late or missed frames do not slow the turn.
 */
#include "ui/main/ActivitySpinner.h"

#include <QAccessibleWidget>
#include <QPainter>

#include "ui/kit/AccessibleFactory.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

namespace {

constexpr UiClock::Duration turn{1000};
constexpr UiClock::Duration frameInterval{16};

class AccessibleSpinner : public QAccessibleWidget {
public:
    explicit AccessibleSpinner(QWidget* spinner) : QAccessibleWidget(spinner, QAccessible::ProgressBar) {}

    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.busy = true;
        return state;
    }
};

}  // namespace

ActivitySpinner::ActivitySpinner(Size size, const QString& accessibleName, QWidget* parent, UiClock& clock)
    : QWidget(parent), clock_(clock), side_(size == Size::large ? 32 : 16) {
    provideAccessibleInterface<ActivitySpinner, AccessibleSpinner>();
    setAccessibleName(accessibleName);
    setFixedSize(sizeHint());
}

qreal ActivitySpinner::angle() const {
    // At 1250 ms the remainder is 250, a quarter turn, so 90 degrees.
    return 360.0 * static_cast<qreal>(clock_.now().count() % turn.count()) / static_cast<qreal>(turn.count());
}

QSize ActivitySpinner::sizeHint() const {
    return {side_, side_};
}

void ActivitySpinner::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal stroke = side_ / 9.0;
    // The pen straddles the outline, so an inset of one stroke keeps the ring's outer edge inside
    // the widget.
    const QRectF ring = QRectF(rect()).adjusted(stroke, stroke, -stroke, -stroke);
    QPen track(themed(CTTheme::subtleFill()), stroke);
    painter.setPen(track);
    painter.drawEllipse(ring);
    QPen arc(themed(CTTheme::secondaryText()), stroke, Qt::SolidLine, Qt::RoundCap);
    painter.setPen(arc);
    // Qt counts angles anticlockwise in sixteenths of a degree; the arc turns clockwise.
    painter.drawArc(ring, static_cast<int>(-angle() * 16), 100 * 16);
}

void ActivitySpinner::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tick();
}

void ActivitySpinner::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    frame_.reset();
}

void ActivitySpinner::tick() {
    update();
    // Replaces the handle of the tick now running, so there is at most one pending frame.
    frame_ = clock_.schedule(frameInterval, [this] { tick(); });
}

}  // namespace tavlen
