/*
 * Runs each task on a thread of its own and keeps the thread in a list until it is joined.
 * Finished threads are joined at the next enqueue, the rest in shutdown.
 */
#include "devserver/connection_threads.h"

namespace tavlen::devserver {

ConnectionThreads::~ConnectionThreads() {
    shutdown();
}

void ConnectionThreads::enqueue(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    joinFinishedLocked();
    auto finished = std::make_shared<std::atomic<bool>>(false);
    std::thread thread([task = std::move(task), finished] {
        task();
        finished->store(true);
    });
    workers_.push_back({std::move(thread), std::move(finished)});
}

void ConnectionThreads::shutdown() {
    std::list<Worker> workers;
    {
        std::lock_guard lock(mutex_);
        // The list is taken out under the lock and joined without it. A second call, as from the
        // destructor, finds an empty list.
        workers.swap(workers_);
    }
    for (Worker& worker : workers) {
        worker.thread.join();
    }
}

void ConnectionThreads::joinFinishedLocked() {
    for (auto worker = workers_.begin(); worker != workers_.end();) {
        // The flag is set as the thread's last step, so this join hardly waits.
        if (worker->finished->load()) {
            worker->thread.join();
            worker = workers_.erase(worker);
        } else {
            ++worker;
        }
    }
}

}  // namespace tavlen::devserver
