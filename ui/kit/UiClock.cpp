/*
 * Reads time from a QElapsedTimer and runs each delayed call on its own single-shot QTimer, all
 * behind one clock created on first use.
 */
#include "ui/kit/UiClock.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>

namespace tavlen {
namespace {

class SystemUiClock final : public UiClock {
public:
    SystemUiClock() { elapsed_.start(); }

    Duration now() const override { return Duration(elapsed_.elapsed()); }

    ScheduledCall schedule(Duration delay, std::function<void()> call) override {
        auto* timer = new QTimer;
        timer->setSingleShot(true);
        timer->setTimerType(Qt::PreciseTimer);
        QPointer<QTimer> guard(timer);
        // Shared with the handle, so pending() is already false while the call runs.
        auto fired = std::make_shared<bool>(false);
        QObject::connect(timer, &QTimer::timeout, timer, [timer, fired, call = std::move(call)] {
            *fired = true;
            // Not deleted outright: the running lambda belongs to this timer's connection, and the
            // call may still cancel through the guard.
            timer->deleteLater();
            call();
        });
        timer->start(static_cast<int>(delay.count()));
        return ScheduledCall(
            [guard] {
                if (guard) {
                    guard->stop();
                    guard->deleteLater();
                }
            },
            fired);
    }

private:
    QElapsedTimer elapsed_;
};

}  // namespace

UiClock& systemUiClock() {
    static SystemUiClock clock;
    return clock;
}

}  // namespace tavlen
