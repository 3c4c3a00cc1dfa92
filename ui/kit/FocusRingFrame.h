// The focus ring of a scroll area (a scrolling page, a long text): drawn on the area itself, in the
// margin round its viewport, because the viewport and its content would paint over anything drawn
// inside. The area keeps its own viewport margins; the ring takes the outermost two pixels.
#pragma once

#include <QObject>

class QAbstractScrollArea;

namespace tavlen {

class FocusRingFrame : public QObject {
    Q_OBJECT

public:
    FocusRingFrame(QAbstractScrollArea& area, qreal radius);

    bool eventFilter(QObject* watched, QEvent* event) override;

    // The margin the ring needs round the viewport.
    static constexpr int width = 2;

private:
    QAbstractScrollArea& area_;
    qreal radius_;
};

}  // namespace tavlen
