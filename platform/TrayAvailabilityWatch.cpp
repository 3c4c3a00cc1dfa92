/*
 * Runs the probe on the thread pool and takes its result back through a future watcher. A check
 * made meanwhile only sets a flag, which the finished handler turns into one more check.
 */
#include "platform/TrayAvailabilityWatch.h"

#include <QThreadPool>

#include <utility>

#include "platform/CrossThread.h"
#include "platform/TrayHost.h"

namespace tavlen {

TrayAvailabilityWatch::TrayAvailabilityWatch(Probe probe)
    : probe_(probe ? std::move(probe) : Probe(&trayHostRuns)) {
    recheck_.setInterval(checkInterval);
    connect(&recheck_, &QTimer::timeout, this, &TrayAvailabilityWatch::check);
    connect(&answer_, &QFutureWatcherBase::finished, this, [this] {
        isAsking_ = false;
        takeAnswer(answer_.result());
        if (std::exchange(askAgain_, false)) {
            check();
        }
    });
    check();
}

void TrayAvailabilityWatch::check() {
    if (isAsking_) {
        askAgain_ = true;
        return;
    }
    isAsking_ = true;
    answer_.setFuture(runOnPool(*QThreadPool::globalInstance(), probe_));
}

// The new value is stored before either signal, so slots can read it. A first answer of false
// emits only `answered`.
void TrayAvailabilityWatch::takeAnswer(bool available) {
    const bool changed = available != trayAvailable_;
    trayAvailable_ = available;
    emit answered(available);
    if (changed) {
        emit trayAvailabilityChanged(available);
    }
}

}  // namespace tavlen
