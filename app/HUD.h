// Short confirmations and failures ("Copied to clipboard", "Replace sent") as a small toast near
// the bottom of the screen under the pointer. It never takes focus and lets clicks through. Each
// call replaces the toast on screen and restarts its 1.6 s, after which it fades out over 0.22 s.
#pragma once

#include "ui/kit/Motion.h"

#include <QPointer>
#include <QString>

class QWidget;

namespace tavlen {

class HUD {
public:
    static constexpr UiClock::Duration shownFor{1600};
    static constexpr MotionCurve fade{UiClock::Duration(220), QEasingCurve::Linear};

    static HUD& shared();
    explicit HUD(UiClock& clock);
    ~HUD();
    HUD(const HUD&) = delete;
    HUD& operator=(const HUD&) = delete;

    void show(const QString& message, const QString& systemImage);

    // The toast window (none before the first toast), for tests and screenshots.
    QWidget* panel() const { return panel_; }
    QWidget* toast() const { return toast_; }

private:
    void place();

    UiClock& clock_;
    QPointer<QWidget> panel_;
    QPointer<QWidget> toast_;
    ScheduledCall dismiss_;
    Motion fade_;
};

}  // namespace tavlen
