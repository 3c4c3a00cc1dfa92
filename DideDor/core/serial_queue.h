// A serial queue: one worker thread runs the tasks given to it one at a time, in the order they
// were given, and delayed tasks once their moment has come. Each upload queue owns one, and the
// SDK's executor is one.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>

namespace didedor {

class DideDorSerialQueue {
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    explicit DideDorSerialQueue(std::string label);
    // Runs what was already given without delay, drops delayed tasks, then ends the thread. When
    // the last reference goes away inside one of its own tasks, the thread ends by itself after
    // that task.
    ~DideDorSerialQueue();
    DideDorSerialQueue(const DideDorSerialQueue&) = delete;
    DideDorSerialQueue& operator=(const DideDorSerialQueue&) = delete;

    void async(Task task);
    void asyncAfter(Clock::duration delay, Task task);
    // Returns once every task given before this call has run. Must not be called from the
    // queue's own thread.
    void waitUntilDone();
    bool isCurrent() const;
    const std::string& label() const { return label_; }

private:
    struct State;
    const std::string label_;
    std::shared_ptr<State> state_;
    std::thread thread_;
};

}  // namespace didedor
