// Limits how often the preview is refreshed while a rewrite streams in: at most once per 33 ms,
// at once for a piece holding a line feed, and never leaving text that has arrived unshown for
// longer than 33 ms: held-back text is shown by a trailing refresh 33 ms after the first piece
// held back, unless a refresh comes sooner. Without that trailing refresh a stream that stalls
// would hide its tail until the final text arrives.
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
