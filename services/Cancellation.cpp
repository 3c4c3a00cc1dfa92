/*
 * Lets an owner stop coroutines that are suspended on something. Copies of a token share one
 * State, so the copy a body holds sees the cancel made through its CancellableTask. start and
 * renew both cancel the old State before a new one takes over; run carries the body to its end and
 * marks that run finished.
 */
#include "services/Cancellation.h"

#include <QCoroSignal>
#include <QLoggingCategory>
#include <QNetworkReply>
#include <QTimer>

#include <utility>

Q_LOGGING_CATEGORY(lcTasks, "tavlen.tasks")

namespace tavlen {

struct CancellationToken::State {
    struct Action {
        QPointer<QObject> context;
        std::function<void()> run;
    };
    bool cancelled = false;
    std::vector<Action> actions;
};

CancellationToken::CancellationToken() : state_(std::make_shared<State>()) {}

CancellationToken::CancellationToken(std::shared_ptr<State> state) : state_(std::move(state)) {}

bool CancellationToken::isCancelled() const {
    return state_->cancelled;
}

void CancellationToken::throwIfCancelled() const {
    if (state_->cancelled) {
        throw TaskCancelled();
    }
}

void CancellationToken::onCancel(QObject* context, std::function<void()> action) const {
    if (state_->cancelled) {
        action();
        return;
    }
    // A long task registers one action per request; forget those whose objects are gone.
    std::erase_if(state_->actions, [](const State::Action& entry) { return entry.context.isNull(); });
    state_->actions.push_back({context, std::move(action)});
}

void CancellationToken::abortOnCancel(QNetworkReply* reply) const {
    onCancel(reply, [reply] { reply->abort(); });
}

void CancellationToken::cancel() const {
    if (state_->cancelled) {
        return;
    }
    // Set before the actions run: an action can resume a coroutine at once, which must already see
    // the flag, and a nested cancel() then returns early.
    state_->cancelled = true;
    // The actions may resume coroutines that register nothing new (the flag is set), but take
    // the list first all the same.
    const std::vector<State::Action> actions = std::exchange(state_->actions, {});
    for (const State::Action& action : actions) {
        // Checked for each action in turn, as an earlier one may have destroyed this one's object.
        if (!action.context.isNull()) {
            action.run();
        }
    }
}

QCoro::Task<> CancellationToken::sleep(std::chrono::milliseconds duration) const {
    // The token must outlive the wait, since the coroutine keeps only a pointer to it.
    throwIfCancelled();
    QTimer timer;
    timer.setSingleShot(true);
    timer.setInterval(duration);
    // Restarting with no delay wakes the sleeper from the event loop, not from inside cancel().
    onCancel(&timer, [&timer] { timer.start(0); });
    timer.start();
    co_await qCoro(&timer, &QTimer::timeout);
    throwIfCancelled();
}

CancellableTask::~CancellableTask() {
    cancel();
}

void CancellableTask::start(Body body) {
    renew();
    // Each run gets its own flag, so a cancelled body that ends late marks its own run, not the
    // one that replaced it.
    finished_ = std::make_shared<bool>(false);
    run(std::move(body), token_, finished_);
}

CancellationToken CancellableTask::renew() {
    cancel();
    token_ = CancellationToken(std::make_shared<CancellationToken::State>());
    finished_.reset();
    return token_;
}

void CancellableTask::cancel() {
    token_.cancel();
}

bool CancellableTask::isRunning() const {
    // After renew() there is no flag, so work the caller awaits itself does not count as running.
    return finished_ && !*finished_ && !token_.isCancelled();
}

// Static, with its arguments by value: they live in the coroutine's frame, so it can finish after
// the CancellableTask is gone.
QCoro::Task<> CancellableTask::run(Body body, CancellationToken token, std::shared_ptr<bool> finished) {
    try {
        co_await body(token);
    } catch (const TaskCancelled&) {
    } catch (const std::exception& error) {
        qCWarning(lcTasks) << "A task ended with an error nobody handled:" << error.what();
    }
    *finished = true;
}

}  // namespace tavlen
