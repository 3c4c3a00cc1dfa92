// A stand-in for the analytics HTTP client in upload-queue tests: it records each request and
// leaves answering it to the test.
#pragma once

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "DideDor/transport/event.h"
#include "DideDor/transport/upload_info.h"
#include "tests/DideDor/hang_limit.h"

namespace didedor::testing {

class RecordingApi {
public:
    using Completion = std::function<void(DideDorUploadInfo)>;

    struct Request {
        std::string endpoint;
        std::vector<DideDorEvent> events;
        Completion completion;
    };

    void batch(std::vector<DideDorEvent> events, Completion completion) {
        record("batch", std::move(events), std::move(completion));
    }
    void snapshot(std::vector<DideDorEvent> events, Completion completion) {
        record("snapshot", std::move(events), std::move(completion));
    }

    size_t count() const {
        std::lock_guard lock(lock_);
        return requests_.size();
    }
    // Waits until `count` requests arrived; the limit only ends a failing test.
    bool waitForCount(size_t count) const {
        std::unique_lock lock(lock_);
        return arrived_.wait_for(lock, kHangLimit, [&] { return requests_.size() >= count; });
    }
    // The event names of request `index`, in order.
    std::vector<std::string> eventsOf(size_t index) const {
        std::lock_guard lock(lock_);
        std::vector<std::string> names;
        for (const DideDorEvent& event : requests_.at(index).events) {
            names.push_back(event.event);
        }
        return names;
    }
    const DideDorEvent& event(size_t request, size_t index) const {
        std::lock_guard lock(lock_);
        return requests_.at(request).events.at(index);
    }
    std::string endpointOf(size_t index) const {
        std::lock_guard lock(lock_);
        return requests_.at(index).endpoint;
    }
    // Answers request `index`, on the calling thread as a real client answers on its own.
    void answer(size_t index, DideDorUploadInfo info) {
        Completion completion;
        {
            std::lock_guard lock(lock_);
            completion = std::move(requests_.at(index).completion);
        }
        completion(std::move(info));
    }

    // Drops the requests not answered yet, as a process that dies takes its requests with it. A
    // pending completion keeps its queue's client alive, so tests call this before they end.
    void abandonUnanswered() {
        std::vector<Completion> abandoned;
        {
            std::lock_guard lock(lock_);
            for (Request& request : requests_) {
                abandoned.push_back(std::move(request.completion));
            }
        }
    }

private:
    void record(std::string endpoint, std::vector<DideDorEvent> events, Completion completion) {
        std::lock_guard lock(lock_);
        requests_.push_back({std::move(endpoint), std::move(events), std::move(completion)});
        arrived_.notify_all();
    }

    mutable std::mutex lock_;
    mutable std::condition_variable arrived_;
    std::vector<Request> requests_;
};

}  // namespace didedor::testing
