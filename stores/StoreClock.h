// Time as the stores see it: the current instant and the waits between polls and retries. The
// application uses the system clock; tests drive a manual one, so no test has to sleep.
#pragma once

#include <QCoro/QCoroTask>
#include <QDateTime>

#include <chrono>

#include "services/Cancellation.h"

namespace tavlen {

class StoreClock {
public:
    virtual ~StoreClock() = default;

    virtual QDateTime now() const = 0;
    // Resumes after `duration`, or at once when `token` is cancelled; then throws TaskCancelled
    // if it is.
    virtual QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) = 0;

    static StoreClock& system();
};

}  // namespace tavlen
