// Suspends a coroutine until a signal is emitted or a timeout passes, whichever comes first, and
// tells which. The wake is queued, so it never runs inside the emitter; a second wake (another
// emission already posted, or the timer) finds the wait over and does nothing, since the awaiting
// frame may be gone by then.
#pragma once

#include <QMetaObject>
#include <QObject>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <memory>

namespace tavlen {

template <typename Sender, typename Signal>
class SignalWait {
public:
    // A negative timeout waits for the signal alone.
    SignalWait(Sender* sender, Signal signal,
               std::chrono::milliseconds timeout = std::chrono::milliseconds(-1))
        : sender_(sender), signal_(signal), timeout_(timeout) {}

    bool await_ready() const noexcept { return false; }

    void await_suspend(std::coroutine_handle<> waiting) {
        state_ = std::make_shared<State>();
        state_->waiting = waiting;
        state_->connection = QObject::connect(
            sender_, signal_, sender_, [state = state_](auto&&...) { wake(state, true); },
            Qt::QueuedConnection);
        if (timeout_.count() >= 0) {
            state_->timer.setSingleShot(true);
            QObject::connect(&state_->timer, &QTimer::timeout, [weak = std::weak_ptr<State>(state_)] {
                if (const std::shared_ptr<State> state = weak.lock())
                    wake(state, false);
            });
            state_->timer.start(timeout_);
        }
    }

    // True when the signal came, false at the timeout.
    bool await_resume() const { return state_->signalled; }

private:
    struct State {
        std::coroutine_handle<> waiting;
        QMetaObject::Connection connection;
        QTimer timer;
        bool done = false;
        bool signalled = false;
    };

    static void wake(const std::shared_ptr<State>& state, bool signalled) {
        if (state->done)
            return;
        state->done = true;
        state->signalled = signalled;
        QObject::disconnect(state->connection);
        state->timer.stop();
        state->waiting.resume();
    }

    Sender* sender_;
    Signal signal_;
    std::chrono::milliseconds timeout_;
    std::shared_ptr<State> state_;
};

}  // namespace tavlen
