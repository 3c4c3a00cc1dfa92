// Named multicast lists: "DideDorDidStart", "DideDorDidReceiveFeatureFlags",
// "reachabilityChanged". Observers are told on the SDK's main queue, and stay subscribed exactly
// as long as their tokens live.
#pragma once

#include <any>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "DideDor/core/executor.h"
#include "DideDor/core/multicast_callback.h"

namespace didedor {

struct DideDorNotification {
    std::string name;
    // What the poster passes along (a weak_ptr to the Reachability for "reachabilityChanged");
    // may be empty.
    std::any object;
};

class DideDorNotificationCenter {
public:
    using Observer = std::function<void(const DideDorNotification&)>;

    // Posts through `executor`; the default centre posts to the SDK's main queue.
    explicit DideDorNotificationCenter(DideDorExecutor executor);
    static DideDorNotificationCenter& defaultCenter();

    [[nodiscard]] std::shared_ptr<RegistrationToken> addObserver(const std::string& name, Observer observer);
    // Returns at once; observers of `name` subscribed when the notification runs are told.
    void post(std::string name, std::any object = {});

private:
    using List = DideDorMulticastCallback<const DideDorNotification&>;
    std::shared_ptr<List> listFor(const std::string& name);

    const DideDorExecutor executor_;
    std::mutex listsLock_;
    std::map<std::string, std::shared_ptr<List>> lists_;
};

}  // namespace didedor
