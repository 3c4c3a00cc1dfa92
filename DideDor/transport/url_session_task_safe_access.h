// Reads and replaces the current request of a transfer the caller does not run itself, where the
// transfer may refuse: an exception the transfer raises becomes the failure result instead of
// leaving the call. Exceptions outside the standard hierarchy are not caught.
#pragma once

#include <concepts>
#include <exception>
#include <optional>
#include <string_view>

#include "DideDor/transport/http_request.h"

namespace didedor {

// What the guard needs of a transfer (DideDorHttpTransfer is one).
template <typename Task>
concept DideDorRequestCarryingTask = requires(Task& task, const Task& constTask,
                                              const DideDorHttpRequest& request, std::string_view key) {
    { constTask.currentRequest() } -> std::convertible_to<DideDorHttpRequest>;
    task.setValue(request, key);
};

class DDURLSessionTaskSafeAccess {
public:
    // The task's current request, or nothing when reading it raised an exception.
    template <DideDorRequestCarryingTask Task>
    static std::optional<DideDorHttpRequest> currentRequestFromTask(const Task& task) {
        try {
            return task.currentRequest();
        } catch (const std::exception&) {
            return std::nullopt;
        }
    }

    // True when the task took `request` under `key`, false when it raised an exception.
    template <DideDorRequestCarryingTask Task>
    static bool setCurrentRequest(const DideDorHttpRequest& request, Task& task, std::string_view key) {
        try {
            task.setValue(request, key);
            return true;
        } catch (const std::exception&) {
            return false;
        }
    }
};

}  // namespace didedor
