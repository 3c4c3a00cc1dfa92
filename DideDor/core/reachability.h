// Whether this machine can reach the analytics host: reachable while the kernel has a route to
// one of the host's addresses through an interface that is up (any table, policy rules and
// loopback included). A thread of its own watches the kernel's link, address and route changes
// and tells listeners once per change, and posts "reachabilityChanged" on the notification
// centre. Unreachable is advice: the queues back off, and then try anyway.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>

#include "DideDor/core/executor.h"
#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/notification_center.h"

namespace didedor {

class ReachabilityError : public std::runtime_error {
public:
    enum class Kind { unableToSetCallback, unableToGetFlags };
    ReachabilityError(Kind kind, int code);
    Kind kind() const { return kind_; }
    int code() const { return code_; }

private:
    Kind kind_;
    int code_;
};

namespace ReachabilityFlags {
inline constexpr uint32_t transientConnection = 0x1;
inline constexpr uint32_t reachable = 0x2;
inline constexpr uint32_t connectionRequired = 0x4;
inline constexpr uint32_t connectionOnTraffic = 0x8;
inline constexpr uint32_t interventionRequired = 0x10;
inline constexpr uint32_t connectionOnDemand = 0x20;
inline constexpr uint32_t isLocalAddress = 0x10000;
inline constexpr uint32_t isDirect = 0x20000;
}  // namespace ReachabilityFlags

class Reachability : public std::enable_shared_from_this<Reachability> {
public:
    // There is no cellular connection on this platform: a network is either there or not.
    enum class Connection { unavailable, wifi };

    // `host` is the configured host's name or address. Listeners are told on
    // `notificationExecutor`, or on the watching thread without one.
    static std::shared_ptr<Reachability> create(
        std::string host, DideDorExecutor notificationExecutor = nullptr,
        DideDorNotificationCenter& notificationCenter = DideDorNotificationCenter::defaultCenter());
    // The host part of an ingestion URL ("https://[::1]:8000/x" gives "::1"), empty without one.
    static std::string hostOfUrl(std::string_view url);
    ~Reachability();
    Reachability(const Reachability&) = delete;
    Reachability& operator=(const Reachability&) = delete;

    DideDorMulticastCallback<const Reachability&> onReachable;
    DideDorMulticastCallback<const Reachability&> onUnreachable;

    // Reads the state and starts watching; does nothing while running. Throws ReachabilityError.
    void startNotifier();
    // Stops watching at once; the next start reads the state again.
    void stopNotifier();
    // Reads the state now and tells listeners when it changed. Throws ReachabilityError (and
    // stops the notifier) when the kernel cannot be asked.
    void refreshFlags();

    std::optional<uint32_t> flags() const;
    static Connection connectionFor(std::optional<uint32_t> flags);
    Connection connection();
    static std::string describe(std::optional<uint32_t> flags);
    std::string description() const { return describe(flags()); }

private:
    struct Watcher;
    Reachability(std::string host, DideDorExecutor notificationExecutor,
                 DideDorNotificationCenter& notificationCenter);
    uint32_t readFlags() const;
    // Records the flags; returns them when they differ from the ones held before.
    std::optional<uint32_t> exchangeFlags(uint32_t newFlags);
    void store(uint32_t newFlags);
    void notify(uint32_t newFlags);

    const std::string host_;
    const DideDorExecutor notificationExecutor_;
    DideDorNotificationCenter& notificationCenter_;
    mutable std::mutex flagsLock_;
    std::optional<uint32_t> flags_;
    std::mutex notifierLock_;
    std::shared_ptr<Watcher> watcher_;
    std::thread thread_;
};

}  // namespace didedor
