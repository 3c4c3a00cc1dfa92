/*
 * Ties a scroll area's focus policy to the range of its vertical scroll bar; the horizontal range
 * plays no part.
 */
#include "ui/kit/ScrollRegion.h"

#include "ui/kit/FocusRingFrame.h"

#include <QScrollBar>

namespace tavlen {

ScrollRegion::ScrollRegion(const QString& name, QWidget* parent) : QScrollArea(parent) {
    constexpr int room = FocusRingFrame::width;
    setAccessibleName(name);
    setViewportMargins(room, room, room, room);
    new FocusRingFrame(*this, 8);
    // Sets the policy for the present range, as rangeChanged reports only later changes.
    followRange(verticalScrollBar()->maximum());
    connect(verticalScrollBar(), &QScrollBar::rangeChanged, this,
            [this](int, int maximum) { followRange(maximum); });
}

void ScrollRegion::followRange(int maximum) {
    setFocusPolicy(maximum > 0 ? Qt::TabFocus : Qt::NoFocus);
}

}  // namespace tavlen
