// Cooperative cancellation for the app's long-running coroutines (the running rewrite, sign-in
// polling, usage refresh and retry, the HUD's dismissal).
//
// A CancellableTask is the handle a store keeps for "the task of X": start() cancels whatever the
// handle ran before and starts a new coroutine with a fresh CancellationToken; cancel() and the
// destructor cancel it. Everything runs on the thread that owns the handle (the Qt main thread).
//
// Cancellation is cooperative. Cancelling sets the token's flag and runs its cancel actions at
// once: service calls register their QNetworkReply, which is aborted, and sleep() wakes up. Every
// service call checks the flag after each co_await and throws TaskCancelled when it is set, so a
// cancelled task shows and records nothing further. Code that awaits anything else checks
// `token.isCancelled()` (or calls throwIfCancelled()) after its own co_await before it touches
// state. CancellableTask swallows TaskCancelled; any other escaping exception is logged.
#pragma once

#include <QCoroTask>
#include <QObject>
#include <QPointer>

#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <vector>

class QNetworkReply;

namespace tavlen {

class TaskCancelled : public std::exception {
public:
    const char* what() const noexcept override { return "The task was cancelled."; }
};

class CancellationToken {
public:
    // A token that is never cancelled, for calls that need no handle.
    CancellationToken();

    bool isCancelled() const;
    void throwIfCancelled() const;

    // Runs `action` once when the token is cancelled, unless `context` is gone by then; runs it
    // at once if the token already is cancelled.
    void onCancel(QObject* context, std::function<void()> action) const;
    void abortOnCancel(QNetworkReply* reply) const;

    // Resumes after `duration`, or at once on cancellation; then throws TaskCancelled if the
    // token is cancelled.
    QCoro::Task<> sleep(std::chrono::milliseconds duration) const;

private:
    friend class CancellableTask;
    struct State;
    explicit CancellationToken(std::shared_ptr<State> state);
    void cancel() const;

    std::shared_ptr<State> state_;
};

class CancellableTask {
public:
    using Body = std::function<QCoro::Task<>(CancellationToken)>;

    CancellableTask() = default;
    ~CancellableTask();
    CancellableTask(const CancellableTask&) = delete;
    CancellableTask& operator=(const CancellableTask&) = delete;

    // Cancels the running task, if any, then runs `body` with a fresh token. The body object is
    // kept alive until its coroutine ends, so a capturing lambda coroutine is safe here.
    void start(Body body);
    // Cancels the running task, if any, and returns a fresh token for work that the caller runs
    // and awaits itself; cancel() and the destructor cancel that token as they would a body's.
    CancellationToken renew();
    void cancel();
    // True from start() until the body ends or the task is cancelled.
    bool isRunning() const;

private:
    static QCoro::Task<> run(Body body, CancellationToken token, std::shared_ptr<bool> finished);

    CancellationToken token_;
    std::shared_ptr<bool> finished_;
};

}  // namespace tavlen
