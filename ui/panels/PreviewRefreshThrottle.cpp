#include "ui/panels/PreviewRefreshThrottle.h"

namespace tavlen {

PreviewRefreshThrottle::PreviewRefreshThrottle(UiClock& clock, Refresh refresh)
    : clock_(clock), refresh_(std::move(refresh)), lastRefresh_(clock.now()) {}

void PreviewRefreshThrottle::restart() {
    stop();
    lastRefresh_ = clock_.now();
}

void PreviewRefreshThrottle::offer(const QString& wholeText, const QString& piece) {
    const auto now = clock_.now();
    if (piece.contains(QLatin1Char('\n')) || now - lastRefresh_ >= interval) {
        refreshNow(wholeText);
        return;
    }
    heldBack_ = wholeText;
    if (trailing_.pending()) {
        return;  // already due when the interval runs out
    }
    trailing_ = clock_.schedule(lastRefresh_ + interval - now, [this] { refreshNow(heldBack_); });
}

void PreviewRefreshThrottle::stop() {
    trailing_.reset();
    heldBack_.clear();
}

void PreviewRefreshThrottle::refreshNow(const QString& text) {
    trailing_.reset();
    lastRefresh_ = clock_.now();
    const QString shown = text;  // the callback may offer more text re-entrantly
    heldBack_.clear();
    refresh_(shown);
}

}  // namespace tavlen
