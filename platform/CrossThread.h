// Work handed to another thread through Qt: a queued call, a thread pool's task, a future's
// continuation. Qt passes it on under its own locks, and in a Qt that was not built for the race
// detector (the distribution's) those locks are invisible to it: every capture written on one
// thread and read on the other would be reported as a race. `crossThread` wraps the work so that
// the detector sees the hand-off Qt makes: each construction, copy or move of the wrapper, the
// last write to it before Qt hands it on, publishes what this thread wrote; each use, copy, move
// or destruction first takes in what was published to it. Outside the race detector's builds it
// is the callable itself.
#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <exception>
#include <memory>
#include <type_traits>
#include <utility>

#if defined(__SANITIZE_THREAD__)
#include <sanitizer/tsan_interface.h>
#endif

namespace tavlen {

#if defined(__SANITIZE_THREAD__)

template <typename Work>
class CrossThread {
public:
    explicit CrossThread(Work work) : work_(std::move(work)) { publish(); }
    CrossThread(const CrossThread& other) : work_((other.takeIn(), other.work_)) { publish(); }
    CrossThread(CrossThread&& other) noexcept(std::is_nothrow_move_constructible_v<Work>)
        : work_((other.takeIn(), std::move(other.work_))) {
        publish();
    }
    CrossThread& operator=(const CrossThread&) = delete;
    CrossThread& operator=(CrossThread&&) = delete;
    ~CrossThread() { takeIn(); }

    template <typename... Arguments>
    decltype(auto) operator()(Arguments&&... arguments) {
        takeIn();
        // What the work changed in itself is published again for whoever destroys it.
        const struct PublishOnReturn {
            const CrossThread& self;
            ~PublishOnReturn() { self.publish(); }
        } publishOnReturn{*this};
        return work_(std::forward<Arguments>(arguments)...);
    }

private:
    void publish() const { __tsan_release(const_cast<CrossThread*>(this)); }
    void takeIn() const { __tsan_acquire(const_cast<CrossThread*>(this)); }

    Work work_;
};

template <typename Work>
CrossThread<std::decay_t<Work>> crossThread(Work&& work) {
    return CrossThread<std::decay_t<Work>>(std::forward<Work>(work));
}

#else

template <typename Work>
std::decay_t<Work> crossThread(Work&& work) {
    return std::forward<Work>(work);
}

#endif

// Runs `work` on `pool` and gives its result, or what it threw, in the future. In place of
// QtConcurrent::run, whose task object Qt reads on the pool's thread before the work's own code
// runs (the detector would report each such read): here the pool runs only a wrapped callable.
// The result is read from the future under the future's lock, which the detector sees.
template <typename Work>
QFuture<std::invoke_result_t<Work&>> runOnPool(QThreadPool& pool, Work work) {
    using Result = std::invoke_result_t<Work&>;
    const auto promise = std::make_shared<QPromise<Result>>();
    QFuture<Result> result = promise->future();
    promise->start();
    pool.start(crossThread([promise, work = std::move(work)]() mutable {
        try {
            promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    }));
    return result;
}

}  // namespace tavlen
