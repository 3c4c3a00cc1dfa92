// How many pieces a stream hands over in a row without a turn of the event loop in between: each
// piece posts a probe to the event loop, and pieces that come with no probe run since the one
// before count as one run. Probes still posted when the probe goes are dropped with it.
#pragma once

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace tavlen::testing {

class EventLoopTurnProbe {
public:
    void piece() {
        piecesInARow_ = turns_ == turnsAtLastPiece_ ? piecesInARow_ + 1 : 1;
        mostPiecesInARow_ = std::max(mostPiecesInARow_, piecesInARow_);
        turnsAtLastPiece_ = turns_;
        QTimer::singleShot(0, &probes_, [this] { ++turns_; });
    }

    int mostPiecesInARow() const { return mostPiecesInARow_; }

private:
    QObject probes_;
    int turns_ = 0;
    int turnsAtLastPiece_ = -1;
    int piecesInARow_ = 0;
    int mostPiecesInARow_ = 0;
};

}  // namespace tavlen::testing
