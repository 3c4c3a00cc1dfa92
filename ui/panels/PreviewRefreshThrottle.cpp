/*
 * Keeps at most one refresh scheduled and recomputes, piece by piece, when it should fall due.
 */
#include "ui/panels/PreviewRefreshThrottle.h"

#include <algorithm>

namespace tavlen {

PreviewRefreshThrottle::PreviewRefreshThrottle(UiClock& clock, Refresh refresh)
    : clock_(clock), refresh_(std::move(refresh)), lastRefresh_(clock.now()) {}

void PreviewRefreshThrottle::restart() {
    stop();
    lastRefresh_ = clock_.now();
}

void PreviewRefreshThrottle::offer(const QString& piece) {
    const auto now = clock_.now();
    // With the last refresh at 100, a piece at 110 is due at 133, one at 150 at once; a line feed
    // skips the wait.
    const auto dueAt = piece.contains(QLatin1Char('\n')) ? now : std::max(now, lastRefresh_ + interval);
    if (due_.pending() && dueAt_ <= dueAt) {
        return;  // the refresh already due shows this piece too
    }
    dueAt_ = dueAt;
    due_ = clock_.schedule(dueAt - now, [this] { refresh(); });
}

void PreviewRefreshThrottle::stop() {
    due_.reset();
}

void PreviewRefreshThrottle::refresh() {
    lastRefresh_ = clock_.now();
    refresh_();
}

}  // namespace tavlen
