// The services' own thread, for work that must not wait for the UI thread: the rewrite stream's
// transfer, the secret store's jobs and the check of the kept session at start-up. Qt's network
// access and the secret store's library both work on the event loop of the thread that asked, and
// the UI thread is busy drawing right when a rewrite starts and building windows at start-up.
#pragma once

#include "platform/CrossThread.h"

#include <QCoro/QCoroFuture>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QPromise>

#include <exception>
#include <functional>
#include <memory>

namespace tavlen {

// An object that lives on the service thread, the parent of what the services keep there. The
// thread starts on the first call (made on the main thread) and ends with the application object,
// once it has run what was sent to it before; what it holds is deleted there as it ends.
QObject& serviceThreadHome();

namespace detail {

template <typename T>
QCoro::Task<> fulfil(std::function<QCoro::Task<T>()> work, std::shared_ptr<QPromise<T>> promise) {
    try {
        promise->addResult(co_await work());
    } catch (...) {
        promise->setException(std::current_exception());
    }
    promise->finish();
}

}  // namespace detail

// Starts the coroutine that `work` starts on the service thread, so that each of its steps follows
// the one before without waiting for the calling thread; the future holds its result, or what it
// threw. `work` and what it captures are used only on the service thread, and are kept until the
// coroutine ends.
template <typename T>
QFuture<T> startOnServiceThread(std::function<QCoro::Task<T>()> work) {
    const auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> outcome = promise->future();
    promise->start();
    QMetaObject::invokeMethod(&serviceThreadHome(), crossThread([work = std::move(work), promise]() mutable {
        detail::fulfil(std::move(work), promise);
    }));
    return outcome;
}

// As startOnServiceThread, and resumes the caller on its own thread with the result, or what the
// coroutine threw.
template <typename T>
QCoro::Task<T> onServiceThread(std::function<QCoro::Task<T>()> work) {
    co_return co_await startOnServiceThread(std::move(work));
}

}  // namespace tavlen
