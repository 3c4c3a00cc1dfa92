/*
 * Provides the process-wide clock, which reads the time in UTC and leaves every wait to the
 * cancellation token it is given.
 */
#include "stores/StoreClock.h"

namespace tavlen {

namespace {

class SystemClock : public StoreClock {
public:
    QDateTime now() const override { return QDateTime::currentDateTimeUtc(); }
    QCoro::Task<> sleep(std::chrono::milliseconds duration, CancellationToken token) override {
        return token.sleep(duration);
    }
};

}  // namespace

StoreClock& StoreClock::system() {
    static SystemClock clock;
    return clock;
}

}  // namespace tavlen
