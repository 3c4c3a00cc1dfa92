#pragma once
// One thread per connection, started when the connection is accepted: an idle server holds no
// threads, and a stalled stream or a kept-alive connection never leaves another request waiting
// for a free worker.

#include <httplib.h>

#include <atomic>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tavlen::devserver {

class ConnectionThreads : public httplib::TaskQueue {
public:
    ~ConnectionThreads() override;

    void enqueue(std::function<void()> task) override;
    // Waits for every connection's thread to end.
    void shutdown() override;

private:
    struct Worker {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    void joinFinishedLocked();

    std::mutex mutex_;
    std::list<Worker> workers_;
};

}  // namespace tavlen::devserver
