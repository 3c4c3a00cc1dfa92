// Limits how often the preview is refreshed while a rewrite streams in: at most once per 33 ms
// (counted from the rewrite's start, then from the last refresh), at once for a piece holding a
// line feed. Held-back text is shown by a trailing refresh as soon as the 33 ms since the last
// refresh run out, so a first piece that arrives 19 ms into the rewrite shows at 33 ms, and a
// stream that stalls does not hide its tail until the final text arrives.
#pragma once

#include "ui/kit/UiClock.h"

#include <QString>

#include <functional>

namespace tavlen {

class PreviewRefreshThrottle {
public:
    static constexpr UiClock::Duration interval{33};

    using Refresh = std::function<void(const QString& wholeText)>;

    PreviewRefreshThrottle(UiClock& clock, Refresh refresh);

    // A rewrite starts: the interval counts from now, and nothing is held back.
    void restart();
    // The whole text so far and the piece just added.
    void offer(const QString& wholeText, const QString& piece);
    // The rewrite ended or was cancelled: a held-back refresh is dropped.
    void stop();

    bool holdsBackText() const { return trailing_.pending(); }

private:
    void refreshNow(const QString& text);

    UiClock& clock_;
    Refresh refresh_;
    UiClock::Duration lastRefresh_{};
    QString heldBack_;
    ScheduledCall trailing_;
};

}  // namespace tavlen
