// The current session identifier stamped on events as "$session_id". A session ends after 1800 s
// without activity or 86400 s after it started (both strictly longer); in the foreground an
// expired session is replaced, in the background it is cleared and events carry none until the
// application comes back. Every capture counts as activity, at its own time when that lies behind
// the clock and now otherwise; a session an event starts or replaces begins now.
//
// A library that wraps the SDK and names itself "didedor-react-native" (library_name.h) manages
// sessions itself: the manager then never creates, rotates or clears an identifier on its own,
// and only the wrapper's setSessionId() changes it.
#pragma once

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/time_based_epoch_generator.h"

namespace didedor {

class DideDorSessionManager : public std::enable_shared_from_this<DideDorSessionManager> {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    using TimePoint = std::chrono::system_clock::time_point;

    enum class SessionIdChangeReason {
        sessionIdEmpty,
        sessionStart,
        sessionEnd,
        sessionReset,
        sessionTimeout,
        sessionPastMaximumLength,
        customSessionId
    };
    static std::string_view rawValue(SessionIdChangeReason reason);
    static std::optional<SessionIdChangeReason> reasonFromRawValue(std::string_view raw);
    static std::string_view caseName(SessionIdChangeReason reason);

    static constexpr double idleLimitSeconds = 1800;
    static constexpr double maximumLengthSeconds = 86400;

    // The process-wide manager: the one of DideDorSDK::shared().
    static const std::shared_ptr<DideDorSessionManager>& shared();

    // Made in the background state without an identifier; lives in a shared_ptr because the
    // lifecycle handlers hold it weakly.
    explicit DideDorSessionManager(Clock clock = std::chrono::system_clock::now,
                                   TimeBasedEpochGenerator& generator = TimeBasedEpochGenerator::shared());

    // Moves to the foreground and follows `publisher` from now on (replacing earlier subscriptions).
    void setup(ApplicationLifecyclePublisher& publisher);

    // The identifier for an event at `at`. Read-only never changes anything; otherwise this is
    // where identifiers are created, rotated or cleared, and where a kept session's activity moves.
    std::optional<std::string> getSessionId(TimePoint at, bool readOnly);
    // The same as an unchanging value that a change of the identifier replaces, never edits: equal
    // pointers mean the same identifier, and reading it copies no text.
    std::shared_ptr<const std::string> sharedSessionId(TimePoint at, bool readOnly);
    // Neither does anything, nor calls the completion, under a wrapper that manages sessions.
    void startSession(const std::function<void()>& completion = {});
    void resetSession();
    void setSessionId(std::string sessionId);
    // The one writer of the session fields; no identifier ends the session.
    void setSessionId(std::optional<std::string> sessionId, std::optional<TimePoint> at,
                      SessionIdChangeReason reason);
    // A new identifier unless (not forced) there is none to replace.
    std::optional<std::string> rotateSessionId(bool force, TimePoint at, SessionIdChangeReason reason);
    // Activity now; a session idle for longer than the limit is rotated instead.
    void touchSession();
    // Whether the host last said it entered the background (true until set-up).
    bool isAppInBackground() const;

    // Told after every change of the identifier, on the changing thread, outside the lock.
    // Handlers must not block: the SDK's set-up and close() change it under their own lock.
    DideDorMulticastCallback<DideDorNoPayload> onSessionIdChanged;

private:
    struct Change {
        std::optional<std::string> sessionId;
        SessionIdChangeReason reason;
    };

    // Each decides and applies its change in one critical section, so two threads crossing the
    // same expiry make one new identifier; the change is announced by the caller after unlocking.
    std::shared_ptr<const std::string> decideForEventLocked(double eventSeconds,
                                                            std::optional<Change>& change);
    // A clock set back would leave the session's times ahead of it, where no event finds the
    // session idle or too long until the clock catches up: they move back with the clock.
    void followClockBackLocked(double now);
    std::shared_ptr<const std::string> replaceLocked(double seconds, SessionIdChangeReason reason,
                                                     std::optional<Change>& change);
    void storeLocked(std::optional<std::string> sessionId, std::optional<double> seconds);
    bool hasSessionLocked() const { return sessionId_ && !sessionId_->empty(); }
    void announce(const std::optional<Change>& change);
    std::string newIdentifier();
    double nowSeconds() const;
    void setInBackground(bool inBackground);

    const Clock clock_;
    TimeBasedEpochGenerator& generator_;

    mutable std::mutex sessionLock_;
    std::shared_ptr<const std::string> sessionId_;
    std::optional<double> sessionStartTimestamp_;
    std::optional<double> sessionActivityTimestamp_;
    bool isAppInBackground_ = true;

    std::mutex tokensLock_;
    std::shared_ptr<RegistrationToken> didBecomeActiveToken_;
    std::shared_ptr<RegistrationToken> didEnterBackgroundToken_;
};

}  // namespace didedor
