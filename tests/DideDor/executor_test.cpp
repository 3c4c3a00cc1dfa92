/*
 * Checks the serial queue, the main queue and the notification center, which hand tasks to another
 * thread or to an executor. Results from other threads are read after waitUntilDone or passed
 * through Waiter, which changes and tests them under one mutex. Where an executor is supplied, it
 * stores the tasks in a vector and the test runs them by hand, so it decides when they happen.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "DideDor/core/executor.h"
#include "DideDor/core/notification_center.h"
#include "DideDor/core/serial_queue.h"
#include "tests/DideDor/hang_limit.h"

namespace didedor {
namespace {

using namespace std::chrono_literals;

// Waits for a condition that other threads make true; the limit only ends a failing test.
class Waiter {
public:
    // The change is made under the mutex that guards the waiting condition, so no wake-up is lost
    // between a check and the wait. The mutex is not recursive: change must not call back into the
    // same Waiter.
    void update(const std::function<void()>& change) {
        std::lock_guard lock(mutex_);
        change();
        changed_.notify_all();
    }
    // The condition is checked before waiting and after each wake-up, so a change made earlier
    // counts and a spurious wake-up does no harm. False means the limit passed with the condition
    // still unmet.
    bool waitFor(const std::function<bool()>& condition) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, testing::kHangLimit, condition);
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
};

TEST(SerialQueue, RunsTasksOneAtATimeInOrderAndDelayedOnesWhenDue) {
    DideDorSerialQueue queue("test");
    std::vector<int> order;
    std::thread::id worker;
    Waiter waiter;
    std::optional<size_t> ranBeforeDelayed;
    // Queued first but due later, so it should find both entries in order and record 2.
    queue.asyncAfter(5ms, [&] { waiter.update([&] { ranBeforeDelayed = order.size(); }); });
    for (int index : {1, 2}) {
        queue.async([&, index] {
            worker = std::this_thread::get_id();
            EXPECT_TRUE(queue.isCurrent());
            order.push_back(index);
        });
    }
    // order and worker have no lock of their own; they are read only after both tasks have
    // finished.
    queue.waitUntilDone();
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    EXPECT_NE(worker, std::this_thread::get_id());
    EXPECT_FALSE(queue.isCurrent());
    EXPECT_TRUE(waiter.waitFor([&] { return ranBeforeDelayed.has_value(); }));
    EXPECT_EQ(ranBeforeDelayed, 2u);
}

TEST(SerialQueue, TheLastReferenceMayBeDroppedByOneOfItsOwnTasks) {
    auto queue = std::make_shared<DideDorSerialQueue>("self-releasing");
    Waiter waiter;
    bool released = false;
    // Since C++17 the queue-> part is evaluated before the arguments, so moving the pointer into
    // the capture does not empty it too early.
    queue->async([&, owned = std::move(queue)]() mutable {
        // Drops the last reference on the queue's own thread, so the destructor runs there, where
        // a thread cannot join itself.
        owned.reset();
        waiter.update([&] { released = true; });
    });
    EXPECT_TRUE(waiter.waitFor([&] { return released; }));
}

TEST(MainQueue, RunsOnItsOwnThreadUntilTheHostInstallsAnExecutor) {
    DideDorMainQueue& main = DideDorMainQueue::shared();
    Waiter waiter;
    std::thread::id ranOn;
    main.post([&] { waiter.update([&] { ranOn = std::this_thread::get_id(); }); });
    // A default-constructed thread id names no thread and so means "not run yet".
    EXPECT_TRUE(waiter.waitFor([&] { return ranOn != std::thread::id(); }));
    EXPECT_NE(ranOn, std::this_thread::get_id());

    std::vector<std::function<void()>> hostLoop;
    std::mutex hostLock;
    main.install([&](std::function<void()> task) {
        std::lock_guard lock(hostLock);
        hostLoop.push_back(std::move(task));
    });
    bool ran = false;
    main.executor()([&] { ran = true; });
    // The installed lambda refers to locals of this test while the main queue is shared by the
    // process, so it has to be removed before they go out of scope.
    main.install(nullptr);
    std::lock_guard lock(hostLock);
    ASSERT_EQ(hostLoop.size(), 1u);
    // The task has waited in the host's vector until this call.
    hostLoop.front()();
    EXPECT_TRUE(ran);
}

TEST(MainQueue, ATimerTicksOnTheMainQueueUntilItIsReleased) {
    Waiter waiter;
    int ticks = 0;
    bool released = false;
    // Its release is told to the waiter, which nothing else would wake. Waiting for the deleter
    // itself, not for the pointer to expire, keeps the waiter alive until the deleter is done.
    std::shared_ptr<int> sentinel(new int(0), [&](int* value) {
        waiter.update([&] {
            delete value;
            released = true;
        });
    });
    auto timer =
        DideDorMainQueue::shared().scheduleRepeating(1ms, [&, sentinel] { waiter.update([&] { ++ticks; }); });
    // Leaves the copies captured by the tick as the only owners, so the deleter runs when the last
    // of those goes.
    sentinel.reset();
    EXPECT_TRUE(waiter.waitFor([&] { return ticks >= 3; }));
    EXPECT_TRUE(timer->isValid());
    timer.reset();
    // The tick, and what it holds, is gone for good once the timer is: it can never run again.
    EXPECT_TRUE(waiter.waitFor([&] { return released; }));
}

TEST(NotificationCenter, ObserversOfANameAreToldThroughTheExecutorWhileTheirTokensLive) {
    std::vector<std::function<void()>> posted;
    DideDorNotificationCenter center([&](std::function<void()> task) { posted.push_back(std::move(task)); });
    std::vector<std::string> told;
    auto started = center.addObserver("DideDorDidStart", [&](const DideDorNotification& notification) {
        // any_cast needs the exact type stored, which is why the posts pass a std::string; a plain
        // literal would make it throw.
        told.push_back(notification.name + " " + std::any_cast<std::string>(notification.object));
    });
    auto flags = center.addObserver(
        "DideDorDidReceiveFeatureFlags",
        [&](const DideDorNotification& notification) { told.push_back(notification.name); });
    center.post("DideDorDidStart", std::string("first"));
    EXPECT_TRUE(told.empty()) << "nothing runs on the poster's thread";
    // The first notification is already posted but its task has not run, so this release must
    // silence it as well as the second.
    started.reset();
    center.post("DideDorDidStart", std::string("second"));
    center.post("DideDorDidReceiveFeatureFlags");
    for (const auto& task : posted) {
        task();
    }
    EXPECT_EQ(told, (std::vector<std::string>{"DideDorDidReceiveFeatureFlags"}))
        << "an observer released before its notification ran is not told";
}

}  // namespace
}  // namespace didedor
