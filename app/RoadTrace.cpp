/*
 * The timer's validity is the switch: start() sets it running only while debug logging is enabled,
 * so otherwise mark() and end() log nothing.
 */
#include "app/RoadTrace.h"

#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcRoad, "tavlen.app.road")

namespace tavlen {

void RoadTrace::start() {
    if (lcRoad().isDebugEnabled()) {
        timer_.start();
    }
}

void RoadTrace::mark(const char* step) {
    if (timer_.isValid()) {
        qCDebug(lcRoad).nospace() << step << ": " << timer_.nsecsElapsed() / 1e6 << " ms";
    }
}

void RoadTrace::end(const char* step) {
    mark(step);
    timer_.invalidate();
}

}  // namespace tavlen
