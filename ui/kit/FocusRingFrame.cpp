#include "ui/kit/FocusRingFrame.h"

#include "ui/kit/Painting.h"

#include <QAbstractScrollArea>
#include <QEvent>
#include <QPainter>

namespace tavlen {

FocusRingFrame::FocusRingFrame(QAbstractScrollArea& area, qreal radius)
    : QObject(&area), area_(area), radius_(radius) {
    area_.installEventFilter(this);
}

// Painted before the area's own frame, which the views leave empty.
bool FocusRingFrame::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &area_ && event->type() == QEvent::Paint && area_.hasFocus()) {
        QPainter painter(&area_);
        paintFocusRing(painter, QRectF(area_.rect()), radius_);
    }
    return false;
}

}  // namespace tavlen
