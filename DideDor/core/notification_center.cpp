/*
 * Keeps one subscriber list per name and delivers notifications through the executor. Observing
 * and posting share the same lookup, which creates a missing list, so either may come first. A
 * list stays in the map even after its last token is gone.
 */
#include "DideDor/core/notification_center.h"

namespace didedor {

DideDorNotificationCenter::DideDorNotificationCenter(DideDorExecutor executor)
    : executor_(std::move(executor)) {}

DideDorNotificationCenter& DideDorNotificationCenter::defaultCenter() {
    // Never destroyed, like the main queue it posts to.
    static auto* center = new DideDorNotificationCenter(DideDorMainQueue::shared().executor());
    return *center;
}

std::shared_ptr<DideDorNotificationCenter::List> DideDorNotificationCenter::listFor(const std::string& name) {
    std::lock_guard guard(listsLock_);
    auto& list = lists_[name];
    if (!list) {
        list = std::make_shared<List>();
    }
    return list;
}

std::shared_ptr<RegistrationToken> DideDorNotificationCenter::addObserver(const std::string& name,
                                                                          Observer observer) {
    return listFor(name)->subscribe(std::move(observer));
}

void DideDorNotificationCenter::post(std::string name, std::any object) {
    // Looked up before `name` is moved into the notification. The task shares ownership of the
    // list, so it needs neither the map nor listsLock_ when it runs.
    const auto list = listFor(name);
    executor_([list, notification = DideDorNotification{std::move(name), std::move(object)}] {
        list->invoke(notification);
    });
}

}  // namespace didedor
