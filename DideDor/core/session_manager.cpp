/*
 * Decides which session id an event belongs to, and starts, replaces or clears the session as time
 * passes and the application changes state. The id, its start and last activity times and the
 * background flag change together under sessionLock_, and the methods ending in Locked expect the
 * caller to hold it. They record what happened in a Change, which the public methods pass to
 * announce after releasing the lock, so that handlers may call back into the manager. Lifecycle
 * notifications arrive through the tokens taken in setup and count as activity when the state
 * really changes.
 */
#include "DideDor/core/session_manager.h"

#include <algorithm>
#include <array>
#include <utility>

#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/library_name.h"

namespace didedor {

namespace {

using Reason = DideDorSessionManager::SessionIdChangeReason;

struct ReasonNames {
    Reason reason;
    std::string_view caseName;
    std::string_view rawValue;
};

// namesOf uses the enumerator's value as the index, so the rows must stand in the enum's order. A
// new reason needs its row here and a larger array size; a value past the end makes at() throw.
constexpr std::array<ReasonNames, 7> kReasons{{
    {Reason::sessionIdEmpty, "sessionIdEmpty", "Session id was empty"},
    {Reason::sessionStart, "sessionStart", "Session started"},
    {Reason::sessionEnd, "sessionEnd", "Session ended"},
    {Reason::sessionReset, "sessionReset", "Session was reset"},
    {Reason::sessionTimeout, "sessionTimeout", "Session timed out"},
    {Reason::sessionPastMaximumLength, "sessionPastMaximumLength", "Session past maximum length"},
    {Reason::customSessionId, "customSessionId", "Custom session set"},
}};

const ReasonNames& namesOf(Reason reason) {
    return kReasons.at(static_cast<size_t>(reason));
}

double secondsSince1970(std::chrono::system_clock::time_point at) {
    return std::chrono::duration<double>(at.time_since_epoch()).count();
}

std::optional<std::string> textOf(const std::shared_ptr<const std::string>& sessionId) {
    return sessionId ? std::optional(*sessionId) : std::nullopt;
}

}  // namespace

std::string_view DideDorSessionManager::rawValue(SessionIdChangeReason reason) {
    return namesOf(reason).rawValue;
}

std::string_view DideDorSessionManager::caseName(SessionIdChangeReason reason) {
    return namesOf(reason).caseName;
}

// Matches the raw text exactly: "Session ended" gives sessionEnd, while the case name "sessionEnd"
// gives nothing.
std::optional<DideDorSessionManager::SessionIdChangeReason> DideDorSessionManager::reasonFromRawValue(
    std::string_view raw) {
    const auto found = std::find_if(kReasons.begin(), kReasons.end(),
                                    [raw](const ReasonNames& names) { return names.rawValue == raw; });
    if (found == kReasons.end()) {
        return std::nullopt;
    }
    return found->reason;
}

const std::shared_ptr<DideDorSessionManager>& DideDorSessionManager::shared() {
    // Never destroyed: the lifecycle handlers and the SDK's workers may use it while the process exits.
    static const auto* manager =
        new std::shared_ptr<DideDorSessionManager>(std::make_shared<DideDorSessionManager>());
    return *manager;
}

DideDorSessionManager::DideDorSessionManager(Clock clock, TimeBasedEpochGenerator& generator)
    : clock_(std::move(clock)), generator_(generator) {}

void DideDorSessionManager::setup(ApplicationLifecyclePublisher& publisher) {
    // Declared before the lock further down, so the old tokens are released after it is unlocked.
    // Releasing one runs the unsubscribe action, which takes the list's lock and may call a count
    // handler.
    std::shared_ptr<RegistrationToken> oldActive;
    std::shared_ptr<RegistrationToken> oldBackground;
    {
        std::lock_guard lock(sessionLock_);
        // Reset before subscribing, so that a background notification arriving right after the
        // subscription is not overwritten.
        isAppInBackground_ = false;
    }
    // Held weakly, so the publisher's lists do not keep the manager alive. The manager must be
    // owned by a shared_ptr, or this stays empty and the handlers do nothing.
    const std::weak_ptr<DideDorSessionManager> weakSelf = weak_from_this();
    auto active = publisher.onDidBecomeActive.subscribe([weakSelf](DideDorNoPayload) {
        if (const auto self = weakSelf.lock()) {
            self->setInBackground(false);
        }
    });
    auto background = publisher.onDidEnterBackground.subscribe([weakSelf](DideDorNoPayload) {
        if (const auto self = weakSelf.lock()) {
            self->setInBackground(true);
        }
    });
    std::lock_guard lock(tokensLock_);
    oldActive = std::exchange(didBecomeActiveToken_, std::move(active));
    oldBackground = std::exchange(didEnterBackgroundToken_, std::move(background));
}

std::optional<std::string> DideDorSessionManager::getSessionId(TimePoint at, bool readOnly) {
    return textOf(sharedSessionId(at, readOnly));
}

std::shared_ptr<const std::string> DideDorSessionManager::sharedSessionId(TimePoint at, bool readOnly) {
    std::optional<Change> change;
    std::shared_ptr<const std::string> sessionId;
    // With either condition the stored id is handed out as it is: no expiry check, no new session
    // and no activity recorded.
    const bool unchanged = readOnly || wrapperManagesSessions();
    {
        std::lock_guard lock(sessionLock_);
        if (unchanged) {
            return sessionId_;
        }
        sessionId = decideForEventLocked(secondsSince1970(at), change);
    }
    announce(change);
    // The id decided under the lock, not read again, so the event keeps its session even if a
    // handler or another thread has replaced it since.
    return sessionId;
}

// Returns the event's session and fills `change` only when the stored one was replaced or cleared.
// The clock is read with sessionLock_ held, so a clock passed in must not call back into the
// manager.
std::shared_ptr<const std::string> DideDorSessionManager::decideForEventLocked(
    double eventSeconds, std::optional<Change>& change) {
    const double now = nowSeconds();
    followClockBackLocked(now);
    // An event stamped ahead of the clock counts as captured now: its own time would carry the
    // session's activity ahead of every later event, and none could find the session idle.
    eventSeconds = std::min(eventSeconds, now);
    // A session an event starts or replaces begins now, also for a back-dated event: stamped at
    // the event's time it would be idle already and replaced by the very next event.
    if (!hasSessionLocked()) {
        // An event in the background does not begin a session; the first one after the return to
        // the foreground does.
        if (isAppInBackground_) {
            return sessionId_;
        }
        return replaceLocked(now, Reason::sessionIdEmpty, change);
    }
    std::optional<Reason> expiry;
    // Strictly greater, so a pause of exactly the limit keeps the session. With the last activity
    // at 100, an event at 90 gives -10 and cannot expire it. Idleness is tested first, so a
    // session past both limits is reported as timed out.
    if (sessionActivityTimestamp_ && eventSeconds - *sessionActivityTimestamp_ > idleLimitSeconds) {
        expiry = Reason::sessionTimeout;
    } else if (sessionStartTimestamp_ && eventSeconds - *sessionStartTimestamp_ > maximumLengthSeconds) {
        expiry = Reason::sessionPastMaximumLength;
    }
    // In the background an expired session is cleared, not replaced: this event gets no id, nor do
    // later ones until a session is started or set.
    if (expiry && isAppInBackground_) {
        storeLocked(std::nullopt, std::nullopt);
        change = Change{std::nullopt, *expiry};
        return nullptr;
    }
    if (expiry) {
        return replaceLocked(now, *expiry, change);
    }
    // The event is activity of the kept session; an older event never moves it back.
    if (!sessionActivityTimestamp_ || eventSeconds > *sessionActivityTimestamp_) {
        sessionActivityTimestamp_ = eventSeconds;
    }
    return sessionId_;
}

// Must run before times are compared with the clock. With start 100, activity 160 and the clock
// now at 130, activity becomes 130 and start 70, so the length is still 60. Left at 160, the
// activity time would hide any pause until the clock had passed it again.
void DideDorSessionManager::followClockBackLocked(double now) {
    if (!sessionActivityTimestamp_ || *sessionActivityTimestamp_ <= now) {
        return;
    }
    // The session keeps the length it had; the time the clock was set back counts as no pause.
    const double setBack = *sessionActivityTimestamp_ - now;
    sessionActivityTimestamp_ = now;
    if (sessionStartTimestamp_) {
        *sessionStartTimestamp_ -= setBack;
    }
}

std::shared_ptr<const std::string> DideDorSessionManager::replaceLocked(double seconds,
                                                                        SessionIdChangeReason reason,
                                                                        std::optional<Change>& change) {
    std::string sessionId = newIdentifier();
    // Passes a copy, because the same id is moved into `change` next.
    storeLocked(sessionId, seconds);
    change = Change{std::move(sessionId), reason};
    return sessionId_;
}

void DideDorSessionManager::storeLocked(std::optional<std::string> sessionId, std::optional<double> seconds) {
    // A new string is made instead of editing the old one, so callers still holding the earlier
    // pointer keep the id they were given.
    sessionId_ = sessionId ? std::make_shared<const std::string>(std::move(*sessionId)) : nullptr;
    sessionStartTimestamp_ = seconds;
    sessionActivityTimestamp_ = seconds;
}

// Replaces a running session too, in the foreground or the background. The completion runs after
// the change was announced, and not at all when the wrapper manages sessions.
void DideDorSessionManager::startSession(const std::function<void()>& completion) {
    if (wrapperManagesSessions()) {
        return;
    }
    rotateSessionId(true, clock_(), Reason::sessionStart);
    if (completion) {
        completion();
    }
}

void DideDorSessionManager::resetSession() {
    if (wrapperManagesSessions()) {
        return;
    }
    rotateSessionId(true, clock_(), Reason::sessionReset);
}

void DideDorSessionManager::setSessionId(std::string sessionId) {
    setSessionId(std::move(sessionId), clock_(), Reason::customSessionId);
}

// Does not ask wrapperManagesSessions, so an id set here is stored in that mode as well, and
// sharedSessionId then returns it. The change is announced even if the id equals the one before.
void DideDorSessionManager::setSessionId(std::optional<std::string> sessionId, std::optional<TimePoint> at,
                                         SessionIdChangeReason reason) {
    {
        std::lock_guard lock(sessionLock_);
        storeLocked(sessionId, at ? std::optional(secondsSince1970(*at)) : std::nullopt);
    }
    announce(Change{std::move(sessionId), reason});
}

// Without `force` a missing session is left missing, and nothing is announced. Otherwise `at`
// becomes both the start and the last activity of the new session.
std::optional<std::string> DideDorSessionManager::rotateSessionId(bool force, TimePoint at,
                                                                  SessionIdChangeReason reason) {
    std::optional<Change> change;
    std::shared_ptr<const std::string> sessionId;
    {
        std::lock_guard lock(sessionLock_);
        sessionId =
            !force && !hasSessionLocked() ? sessionId_ : replaceLocked(secondsSince1970(at), reason, change);
    }
    announce(change);
    return textOf(sessionId);
}

// Records activity that comes without an event. Only the idle limit is tested; a session past its
// maximum length is left for the next event to replace.
void DideDorSessionManager::touchSession() {
    if (wrapperManagesSessions()) {
        return;
    }
    std::optional<Change> change;
    {
        std::lock_guard lock(sessionLock_);
        if (!hasSessionLocked()) {
            return;
        }
        const double now = nowSeconds();
        followClockBackLocked(now);
        if (sessionActivityTimestamp_ && now - *sessionActivityTimestamp_ > idleLimitSeconds) {
            replaceLocked(now, Reason::sessionTimeout, change);
        } else {
            sessionActivityTimestamp_ = now;
        }
    }
    announce(change);
}

bool DideDorSessionManager::isAppInBackground() const {
    std::lock_guard lock(sessionLock_);
    return isAppInBackground_;
}

void DideDorSessionManager::setInBackground(bool inBackground) {
    bool wasInBackground = false;
    {
        std::lock_guard lock(sessionLock_);
        // The old value is taken and the new one stored in one locked step, so of two equal
        // reports only one sees a change. touchSession takes the same lock, so it is called after
        // this one is released.
        wasInBackground = std::exchange(isAppInBackground_, inBackground);
    }
    // A repeated notification of the same state changes nothing; a real change after a long
    // pause ends the idle session.
    if (wasInBackground != inBackground) {
        touchSession();
    }
}

void DideDorSessionManager::announce(const std::optional<Change>& change) {
    if (!change) {
        return;
    }
    // Handlers run on the calling thread and are not passed the id; one that asks the manager for
    // it may already get a later session's.
    onSessionIdChanged.invoke({});
    if (!isDebugLogEnabled()) {
        return;
    }
    const std::string_view name = caseName(change->reason);
    if (change->sessionId) {
        debugLog("New session id created " + *change->sessionId + " (" + std::string(name) + ")");
    } else {
        debugLog("Session id cleared - reason: (" + std::string(name) + ")");
    }
}

std::string DideDorSessionManager::newIdentifier() {
    return generator_.v7().toString();
}

double DideDorSessionManager::nowSeconds() const {
    return secondsSince1970(clock_());
}

}  // namespace didedor
