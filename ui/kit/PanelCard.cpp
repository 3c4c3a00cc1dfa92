/*
 * Lays out, animates and paints a panel's card. One progress value from 0 to 1 sets both scale and
 * opacity through applyAppear(), which also installs and removes the graphics effect. The window
 * mode decides the content margins, the widget's width and cardRect(), so a change to one of these
 * has to match the others.
 */
#include "ui/kit/PanelCard.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScaleFadeEffect.h"
#include "ui/kit/ThemeAppearance.h"

#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {

PanelCard::PanelCard(int cardWidth, int padding, int spacing, QWidget* parent, UiClock& clock)
    : QWidget(parent),
      column_(new QVBoxLayout(this)),
      cardWidth_(cardWidth),
      padding_(padding),
      motion_(clock) {
    column_->setSpacing(spacing);
    setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    setAttribute(Qt::WA_TranslucentBackground);
    setOpaqueWindow(false);
    // The card starts at opacity 0 and stays invisible until appear() is called.
    applyAppear(0.0);
}

void PanelCard::setOpaqueWindow(bool opaque) {
    opaque_ = opaque;
    // With a padding of 12, the content sits 28 px from the widget's edge, or 12 px in an opaque
    // window. The width grows by 32 px in the first case, so the card itself keeps cardWidth_ in
    // both.
    const int margin = (opaque ? 0 : outerMargin) + padding_;
    column_->setContentsMargins(margin, margin, margin, margin);
    setFixedWidth(cardWidth_ + (opaque ? 0 : 2 * outerMargin));
    update();
}

void PanelCard::hostIn(QWidget* view) {
    view->setFocusPolicy(Qt::StrongFocus);
    view->setAttribute(Qt::WA_TranslucentBackground);
    auto* outer = new QVBoxLayout(view);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->setSizeConstraint(QLayout::SetFixedSize);
    outer->addWidget(this);
}

QRectF PanelCard::cardRect() const {
    const qreal inset = opaque_ ? 0 : outerMargin;
    return QRectF(rect()).adjusted(inset, inset, -inset, -inset);
}

qreal PanelCard::appearScale() const {
    return 0.96 + 0.04 * progress_;
}

qreal PanelCard::appearOpacity() const {
    return progress_;
}

void PanelCard::appear() {
    if (appeared_) {
        return;
    }
    // Set before the motion starts, so a second call during the animation does not restart it.
    appeared_ = true;
    if (ThemeAppearance::instance().reduceMotion()) {
        applyAppear(1.0);
        return;
    }
    motion_.start(CTTheme::appearAnimation, [this](double t) { applyAppear(t); });
}

void PanelCard::resetAppear() {
    // Stopped first, or a running animation would overwrite the progress of 0 set below.
    motion_.stop();
    appeared_ = false;
    applyAppear(0.0);
}

void PanelCard::applyAppear(qreal progress) {
    progress_ = progress;
    if (qFuzzyCompare(progress, 1.0)) {
        setGraphicsEffect(nullptr);  // at rest the card draws directly
        return;
    }
    // Removing the effect at rest deletes it, so after a finished appearance resetAppear() finds
    // none here and a new one is made.
    auto* effect = qobject_cast<ScaleFadeEffect*>(graphicsEffect());
    if (!effect) {
        effect = new ScaleFadeEffect(this);
        setGraphicsEffect(effect);
    }
    effect->setScale(appearScale());
    effect->setOpacity(appearOpacity());
}

void PanelCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, cardRect(), opaque_ ? 0 : 14, themed(CTTheme::panelBackground()),
                 themed(CTTheme::panelOutline()));
}

}  // namespace tavlen
