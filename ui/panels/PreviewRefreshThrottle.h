// Limits how often the preview is refreshed while a rewrite streams in: at most once per 33 ms
// (counted from the rewrite's start, then from the last refresh), and at once for a piece holding a
// line feed. A refresh runs from the event loop, never inside offer(): a piece that is due at once
// is shown at the event loop's next turn, with every piece that arrived before it, so the stream's
// reader, however many pieces it hands over in a row, never runs two refreshes back to back, and
// quitting or cancelling is dealt with in between. Held-back text is shown by a trailing refresh as
// soon as the 33 ms since the last refresh run out, so a first piece that arrives 19 ms into the
// rewrite shows at 33 ms, and a stream that stalls does not hide its tail until the final text
// arrives. The throttle holds none of the text: a refresh shows the text as it is then.
#pragma once

#include "ui/kit/UiClock.h"

#include <QString>

#include <functional>

namespace tavlen {

class PreviewRefreshThrottle {
public:
    static constexpr UiClock::Duration interval{33};

    // Shows the whole text received so far.
    using Refresh = std::function<void()>;

    PreviewRefreshThrottle(UiClock& clock, Refresh refresh);

    // A rewrite starts: the interval counts from now, and nothing is held back.
    void restart();
    // The piece just added to the text.
    void offer(const QString& piece);
    // The rewrite ended or was cancelled: a held-back refresh is dropped.
    void stop();

    bool holdsBackText() const { return due_.pending(); }

private:
    void refresh();

    UiClock& clock_;
    Refresh refresh_;
    UiClock::Duration lastRefresh_{};
    UiClock::Duration dueAt_{};
    ScheduledCall due_;
};

}  // namespace tavlen
