// The SDK's "main queue": where flag listeners, notifications, reachability changes and the
// queues' flush timers run. By default one SDK thread of its own; a host with an event loop of
// its own (the app's Qt main thread) installs an executor that posts there instead.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>

#include "DideDor/core/serial_queue.h"

namespace didedor {

using DideDorExecutor = std::function<void(std::function<void()>)>;

class DideDorTimer;

class DideDorMainQueue {
public:
    static DideDorMainQueue& shared();

    // Work posted from now on runs through `executor`; nullptr returns to the SDK's own thread.
    void install(DideDorExecutor executor);
    void post(std::function<void()> task);
    // An executor that posts here, for components that take one.
    DideDorExecutor executor();

    // Calls `tick` on the main queue every `interval` until the timer is invalidated or released.
    // The waiting happens on the SDK's thread whatever executor is installed.
    [[nodiscard]] std::shared_ptr<DideDorTimer> scheduleRepeating(
        std::chrono::steady_clock::duration interval, std::function<void()> tick);

private:
    DideDorMainQueue();

    std::mutex executorLock_;
    DideDorExecutor installed_;
    DideDorSerialQueue thread_;
};

class DideDorTimer {
public:
    ~DideDorTimer() { invalidate(); }
    // No tick starts after this returns (one already running finishes).
    void invalidate();
    bool isValid() const;

    // Shared between the timer and its scheduled waits; opaque outside the SDK's executor.
    struct State;

private:
    friend class DideDorMainQueue;
    explicit DideDorTimer(std::shared_ptr<State> state) : state_(std::move(state)) {}
    std::shared_ptr<State> state_;
};

}  // namespace didedor
