// Whether a tray host shows tray icons, followed for as long as the program runs. No signal tells
// when a tray host comes or goes, so the desktop is asked again every checkInterval once asked to
// keep checking.
//
// The desktop is asked off the UI thread: its answer takes D-Bus round trips (and the session
// bus's set-up, the first time, right when the program starts), and a watcher that hangs would
// freeze the panels for as long as the question waits. One question is out at a time; asked again
// while one is out, the desktop is asked once more when its answer comes, so the last answer is
// never older than the last question.
#pragma once

#include <QFutureWatcher>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tavlen {

class TrayAvailabilityWatch : public QObject {
    Q_OBJECT

public:
    // Whether a tray host shows tray icons now. Called on a worker thread.
    using Probe = std::function<bool()>;
    static constexpr std::chrono::seconds checkInterval{5};

    // Asks at once; the answer is taken in from the event loop, so whoever connects right after
    // construction hears it. An empty probe asks the desktop (trayHostRuns).
    explicit TrayAvailabilityWatch(Probe probe = {});

    // As last answered; until the first answer comes, no tray is assumed.
    bool isTrayAvailable() const { return trayAvailable_; }
    // Asks the desktop again.
    void check();
    // From now on, asks every checkInterval as well.
    void keepChecking() { recheck_.start(); }

signals:
    // Every answer, taken in on the UI thread, also one that changes nothing.
    void answered(bool available);
    // After `answered`, when the answer differs from the one before.
    void trayAvailabilityChanged(bool available);

private:
    void takeAnswer(bool available);

    Probe probe_;
    bool trayAvailable_ = false;
    bool isAsking_ = false;
    bool askAgain_ = false;
    QTimer recheck_;
    // A watcher rather than a continuation: the answer is read under the future's own lock, where
    // the race detector sees it cross threads.
    QFutureWatcher<bool> answer_;
};

}  // namespace tavlen
