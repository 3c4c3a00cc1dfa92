// A clock that moves only when a test says so. A sleeper wakes, from the event loop, once
// advance() passes its deadline or its token is cancelled, so polling and retry schedules run
// without real waiting.
#pragma once

#include <QHash>
#include <QObject>
#include <QTimer>

#include <algorithm>
#include <coroutine>

#include "stores/StoreClock.h"

namespace tavlen {

class ManualClock : public QObject, public StoreClock {
    Q_OBJECT
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2025, 3, 1), QTime(12, 0), Qt::UTC))
        : now_(std::move(start)) {}

    QDateTime now() const override { return now_; }

    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override {
        token.throwIfCancelled();
        const quint64 id = nextSleeperId_++;
        sleepers_.insert(id, Sleeper{now_.addMSecs(duration.count()), token, {}});
        requestedSleeps.append(duration);
        token.onCancel(this, [this, id] { wakeIfDue(id); });
        co_await Wake{this, id};
        sleepers_.remove(id);
        token.throwIfCancelled();
    }

    void advance(std::chrono::milliseconds duration) {
        now_ = now_.addMSecs(duration.count());
        for (quint64 id : sleepers_.keys()) {
            wakeIfDue(id);
        }
    }
    // Sleeps whose time has not come and that were not cancelled.
    qsizetype sleepers() const {
        return std::count_if(sleepers_.cbegin(), sleepers_.cend(),
                             [this](const Sleeper& s) { return isAsleep(s); });
    }

    QList<std::chrono::milliseconds> requestedSleeps;

private:
    struct Sleeper {
        QDateTime deadline;
        CancellationToken token;
        std::coroutine_handle<> waiting;
    };
    struct Wake {
        ManualClock* clock;
        quint64 id;
        bool await_ready() const { return !clock->isAsleep(clock->sleepers_.value(id)); }
        void await_suspend(std::coroutine_handle<> handle) { clock->sleepers_[id].waiting = handle; }
        void await_resume() const {}
    };

    bool isAsleep(const Sleeper& sleeper) const {
        return now_ < sleeper.deadline && !sleeper.token.isCancelled();
    }

    // Resumes a suspended sleeper once, from the event loop, like a timer would.
    void wakeIfDue(quint64 id) {
        const auto found = sleepers_.find(id);
        if (found == sleepers_.end() || !found->waiting || isAsleep(*found)) {
            return;
        }
        const std::coroutine_handle<> handle = std::exchange(found->waiting, {});
        QTimer::singleShot(0, this, [handle] { handle.resume(); });
    }

    QDateTime now_;
    QHash<quint64, Sleeper> sleepers_;
    quint64 nextSleeperId_ = 0;
};

}  // namespace tavlen
