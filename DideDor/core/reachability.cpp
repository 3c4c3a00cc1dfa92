/*
 * Turns the kernel's answer about a route to the host into flags, and changes of those flags into
 * listener calls. Starting the notifier reads the state once and then leaves a thread waiting for
 * route changes; that thread, a refresh and a first connection query all pass through store, where
 * exchangeFlags filters out repeats before notify runs. notifierLock_ guards the watcher and its
 * thread, flagsLock_ the flags. Where both are held, notifierLock_ is taken first, and listeners
 * are called with neither held.
 */
#include "DideDor/core/reachability.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "DideDor/core/event_property_source_changes.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/platform/netlink_route.h"

namespace didedor {

// Yields either the reachable bit alone or 0; the other flag bits are not set here. A lookup that
// fails throws, which keeps "could not ask" apart from "no route".
uint32_t Reachability::readFlags() const {
    std::error_code error;
    const auto reachable = hasRouteToHost(host_, error);
    if (!reachable) {
        throw ReachabilityError(ReachabilityError::Kind::unableToGetFlags, error.value());
    }
    return *reachable ? ReachabilityFlags::reachable : 0;
}

std::string Reachability::hostOfUrl(std::string_view url) {
    std::string_view rest = url;
    if (const size_t scheme = rest.find("://"); scheme != std::string_view::npos) {
        rest.remove_prefix(scheme + 3);
    }
    rest = rest.substr(0, rest.find_first_of("/?#"));
    if (const size_t credentials = rest.rfind('@'); credentials != std::string_view::npos) {
        rest.remove_prefix(credentials + 1);
    }
    // A bracketed IPv6 address has colons of its own, so it is taken up to the bracket instead of
    // the first colon. Without a closing bracket the result is empty.
    if (rest.starts_with('[')) {
        const size_t close = rest.find(']');
        return close == std::string_view::npos ? std::string() : std::string(rest.substr(1, close - 1));
    }
    return std::string(rest.substr(0, rest.find(':')));
}

ReachabilityError::ReachabilityError(Kind kind, int code)
    : std::runtime_error(
          std::string(kind == Kind::unableToGetFlags ? "unable to get flags" : "unable to set callback") +
          ": " + std::error_code(code, std::generic_category()).message()),
      kind_(kind),
      code_(code) {}

// Lives as long as the watching thread, which may outlive the Reachability when the last
// reference to it is dropped by a listener running on that thread.
struct Reachability::Watcher {
    RouteChangeSocket routes;
    int wakeFd = -1;
    std::atomic<bool> stopping{false};
    std::weak_ptr<Reachability> owner;

    // Also covers a start that failed halfway: wakeFd is still -1 if the eventfd was not created.
    ~Watcher() {
        if (wakeFd >= 0) {
            ::close(wakeFd);
        }
    }

    // Makes the eventfd readable, which ends a poll that has no timeout. Nothing reads the count
    // back, so the wake is not lost if it comes before the thread reaches poll.
    void wake() const {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
    }

    void run() {
        pollfd fds[2] = {{routes.fd(), POLLIN, 0}, {wakeFd, POLLIN, 0}};
        while (!stopping.load()) {
            if (::poll(fds, 2, -1) < 0) {
                if (errno == EINTR) {
                    continue;
                }
                debugLog("Reachability stopped watching: poll failed");
                return;
            }
            if (stopping.load() || (fds[1].revents & POLLIN) != 0) {
                return;
            }
            // Drained before the flags are read, so a change reported during the read wakes the
            // next poll instead of being thrown away with the old messages.
            routes.drain();
            // Held only for this round. If it turns out to be the last reference, the Reachability
            // is destroyed on this very thread, the case stopNotifier handles by detaching.
            const auto reachability = owner.lock();
            if (!reachability) {
                return;
            }
            try {
                reachability->store(reachability->readFlags());
            } catch (const ReachabilityError& error) {
                // The flags held before stay in place and watching goes on; the next route change
                // brings a new attempt.
                debugLog(std::string("Reachability could not read the network state: ") + error.what());
            }
        }
    }
};

std::shared_ptr<Reachability> Reachability::create(std::string host, DideDorExecutor notificationExecutor,
                                                   DideDorNotificationCenter& notificationCenter) {
    return std::shared_ptr<Reachability>(
        new Reachability(std::move(host), std::move(notificationExecutor), notificationCenter));
}

Reachability::Reachability(std::string host, DideDorExecutor notificationExecutor,
                           DideDorNotificationCenter& notificationCenter)
    : host_(std::move(host)),
      notificationExecutor_(std::move(notificationExecutor)),
      notificationCenter_(notificationCenter) {}

Reachability::~Reachability() {
    stopNotifier();
}

void Reachability::startNotifier() {
    auto watcher = std::make_shared<Watcher>();
    std::optional<uint32_t> changed;
    {
        std::lock_guard lock(notifierLock_);
        if (watcher_) {
            return;
        }
        // Needs an object owned by a shared_ptr, which create guarantees. Held weakly, so the
        // thread does not keep the Reachability alive.
        watcher->owner = weak_from_this();
        if (const auto error = watcher->routes.open()) {
            throw ReachabilityError(ReachabilityError::Kind::unableToSetCallback, error.value());
        }
        watcher->wakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
        if (watcher->wakeFd < 0) {
            throw ReachabilityError(ReachabilityError::Kind::unableToSetCallback, errno);
        }
        // Subscribed before the first read, so no change between the two goes unseen.
        changed = exchangeFlags(readFlags());
        // Set only once nothing above can throw, so a failed start leaves no watcher behind and
        // may be tried again.
        watcher_ = watcher;
    }
    // Listeners run outside the lock; one of them may stop the notifier, and then the watching
    // thread is never started. It starts only after they ran, so they hear this state first.
    if (changed) {
        notify(*changed);
    }
    std::lock_guard lock(notifierLock_);
    // A listener may have stopped the notifier, or stopped and restarted it, which puts another
    // watcher here. Only the start whose watcher is still in place gets a thread.
    if (watcher_ == watcher) {
        thread_ = std::thread([watcher] { watcher->run(); });
    }
}

void Reachability::stopNotifier() {
    std::shared_ptr<Watcher> watcher;
    std::thread thread;
    {
        // Both are taken out together, so of two concurrent stops only one has a thread to join.
        // The join happens after the lock is released, since a listener on the watching thread may
        // itself call startNotifier or stopNotifier and wait for this lock.
        std::lock_guard lock(notifierLock_);
        watcher = std::move(watcher_);
        thread = std::move(thread_);
    }
    if (!watcher) {
        return;
    }
    watcher->stopping.store(true);
    watcher->wake();
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else if (thread.joinable()) {
        // Not joinable when the stop came from a listener during startNotifier, before the thread
        // existed.
        thread.join();
    }
}

void Reachability::refreshFlags() {
    try {
        store(readFlags());
    } catch (const ReachabilityError&) {
        stopNotifier();
        throw;
    }
}

std::optional<uint32_t> Reachability::flags() const {
    std::lock_guard lock(flagsLock_);
    return flags_;
}

Reachability::Connection Reachability::connectionFor(std::optional<uint32_t> flags) {
    using namespace ReachabilityFlags;
    if (!flags || (*flags & reachable) == 0) {
        return Connection::unavailable;
    }
    const bool onDemandOrTraffic = (*flags & (connectionOnTraffic | connectionOnDemand)) != 0;
    // With reachable set, a required connection still counts if it comes up by itself: 0x2 gives
    // wifi, 0x6 (connectionRequired added) unavailable, 0xE (connectionOnTraffic added) wifi, and
    // 0x1E (interventionRequired added) unavailable again.
    if ((*flags & connectionRequired) == 0 || (onDemandOrTraffic && (*flags & interventionRequired) == 0)) {
        return Connection::wifi;
    }
    return Connection::unavailable;
}

// Reads the kernel only while no flags are held, and that first read may notify listeners. A
// failed read counts as unavailable and stores nothing, so the next call tries again.
Reachability::Connection Reachability::connection() {
    if (!flags()) {
        try {
            store(readFlags());
        } catch (const ReachabilityError&) {
            return Connection::unavailable;
        }
    }
    return connectionFor(flags());
}

std::string Reachability::describe(std::optional<uint32_t> flags) {
    using namespace ReachabilityFlags;
    if (!flags) {
        return "unavailable flags";
    }
    // Each bit has a fixed place, a dash standing for an unset one: 0x2 gives "-R -------" and 0x6
    // gives "-R c------".
    const auto mark = [&](uint32_t bit, char letter) { return (*flags & bit) != 0 ? letter : '-'; };
    std::string text = "-";
    text += mark(reachable, 'R');
    text += ' ';
    text += mark(connectionRequired, 'c');
    text += mark(transientConnection, 't');
    text += mark(interventionRequired, 'i');
    text += mark(connectionOnTraffic, 'C');
    text += mark(connectionOnDemand, 'D');
    text += mark(isLocalAddress, 'l');
    text += mark(isDirect, 'd');
    return text;
}

std::optional<uint32_t> Reachability::exchangeFlags(uint32_t newFlags) {
    std::lock_guard lock(flagsLock_);
    // Empty flags differ from any value, so the first read counts as a change even when it is 0.
    if (flags_ == newFlags) {
        return std::nullopt;
    }
    flags_ = newFlags;
    noteEventPropertySourceChange();
    return newFlags;
}

void Reachability::store(uint32_t newFlags) {
    if (const auto changed = exchangeFlags(newFlags)) {
        notify(*changed);
    }
}

void Reachability::notify(uint32_t newFlags) {
    // The state of this change, not whatever holds when a posted notification runs, so that
    // each change is told once.
    const Connection connection = connectionFor(newFlags);
    // Captured weakly, so a task waiting in the executor does not prolong the object's life and
    // does nothing once it is gone.
    auto tell = [weak = weak_from_this(), connection] {
        const auto self = weak.lock();
        if (!self) {
            return;
        }
        if (connection == Connection::unavailable) {
            self->onUnreachable.invoke(*self);
        } else {
            self->onReachable.invoke(*self);
        }
        self->notificationCenter_.post("reachabilityChanged", std::weak_ptr<Reachability>(self));
    };
    if (notificationExecutor_) {
        notificationExecutor_(std::move(tell));
    } else {
        tell();
    }
}

}  // namespace didedor
