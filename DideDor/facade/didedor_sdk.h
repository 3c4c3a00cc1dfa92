// DideDorSDK: the analytics SDK's facade. One set-up builds the components (storage, identity,
// remote configuration, context, the event queue) and every public operation passes the set-up
// gate first. The components live in one immutable record that the gate hands out as a
// shared_ptr, so close() on another thread never frees what a capture in progress still uses.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/session_manager.h"
#include "DideDor/transport/event.h"

namespace didedor {

class DideDorApi;
class DideDorConfig;
class DideDorContext;
class DideDorExceptionStepsBuffer;
class DideDorRemoteConfig;
class DideDorStorage;
class DideDorStorageManager;
template <typename Record>
class DideDorQueue;

class DideDorSDK : public std::enable_shared_from_this<DideDorSDK> {
public:
    // How set-up makes the HTTP client; the default is a DideDorApi for the configuration.
    using ApiFactory = std::function<std::shared_ptr<DideDorApi>(std::shared_ptr<DideDorConfig>)>;

    // The process-wide instance, not set up until the host calls setup().
    static const std::shared_ptr<DideDorSDK>& shared();
    // A separate instance, set up with `config`.
    static std::shared_ptr<DideDorSDK> with(std::shared_ptr<DideDorConfig> config, ApiFactory makeApi = {});

    explicit DideDorSDK(
        std::shared_ptr<DideDorSessionManager> sessionManager = std::make_shared<DideDorSessionManager>());
    ~DideDorSDK();
    DideDorSDK(const DideDorSDK&) = delete;
    DideDorSDK& operator=(const DideDorSDK&) = delete;

    void setup(std::shared_ptr<DideDorConfig> config, ApiFactory makeApi = {});
    // Stops the queue without flushing (its files stay for the next set-up) and frees the
    // components; the instance can be set up again, also with the same token.
    void close();
    void debug(bool enabled);
    // Asks the event queue to send what it holds; waits for nothing.
    void flush();
    bool isOptOut() const;
    // Stops (optOut) or resumes (optIn) capture; the choice is stored and outlives restarts and
    // reset().
    void optOut();
    void optIn();

    void capture(const std::string& event, const nlohmann::json& properties = nlohmann::json::object(),
                 std::optional<std::string> distinctId = std::nullopt,
                 std::optional<std::chrono::system_clock::time_point> timestamp = std::nullopt);
    // The name, distinct id, final properties and time as an event, after the properties
    // sanitiser and the before-send chain; nothing when before-send dropped it.
    std::optional<DideDorEvent> buildEvent(const std::string& event, const std::string& distinctId,
                                           nlohmann::json properties,
                                           std::chrono::system_clock::time_point timestamp);

    std::string getDistinctId();
    std::string getAnonymousId();
    std::string getDeviceId();
    // Sends "$identify" and makes `distinctId` the identity of later events. Refused once an
    // identity is set: switching users takes reset() first.
    void identify(const std::string& distinctId);
    // Forgets the identity (a new anonymous id unless the configuration reuses it; the device id
    // stays), the stored properties and flags, and starts a new session. Sends nothing.
    void reset();
    // The current session read without starting or rotating one.
    std::optional<std::string> getSessionId();

    // Told on the capturing thread after each event was handed to its queue. Handlers must not
    // block.
    DideDorMulticastCallback<DideDorEvent> onEventCaptured;

    // Error tracking. A handled exception (every exception nested in it too, outermost first) or
    // error code becomes one "$exception" event with the caller's stack below this call; the
    // caller's properties replace the SDK's. Exception steps are a bounded trail of messages
    // attached to later "$exception" events and, through the crash reporter's custom data, to
    // the report of a crash.
    void captureException(const std::exception_ptr& exception,
                          const std::optional<nlohmann::json>& properties = std::nullopt);
    void captureException(const std::error_code& error,
                          const std::optional<nlohmann::json>& properties = std::nullopt);
    // "$message" and "$timestamp" are the SDK's; the caller's entries of those names are ignored.
    void addExceptionStep(const std::string& message,
                          const nlohmann::json& properties = nlohmann::json::object());
    // Creates the steps buffer when there is none (set-up and optIn() do).
    void startExceptionSteps();
    // The recorded steps, oldest first; nothing when steps are off or none were recorded.
    std::optional<std::vector<nlohmann::json>> exceptionStepsSnapshot() const;
    // Told the whole list of steps after every change, on the thread that made it.
    DideDorMulticastCallback<std::vector<nlohmann::json>> onExceptionStepsChanged;
    // Told {"distinct_id", "event_properties"} after set-up, session changes and opt-in, so
    // that a crash report carries who the user was and what the events said.
    DideDorMulticastCallback<nlohmann::json> onEventContextChanged;

private:
    struct Components;
    // The components when set up, else nothing (with the gate's debug line).
    std::shared_ptr<const Components> gate() const;
    // The components when set up and not opted out, else nothing (with the debug line of each).
    std::shared_ptr<const Components> sendingGate() const;
    void setupLocked(std::shared_ptr<DideDorConfig> config, const ApiFactory& makeApi);
    // What "$process_person_profile" says under the configuration's person profiles.
    static bool isPersonProcessing(const Components& components);
    // Records that a person operation ran; false (with a debug line) when profiles are "never".
    static bool requirePersonProcessing(const Components& components, std::string_view caller);
    void setOptOut(bool optedOut);
    std::shared_ptr<const Components> makeComponents(std::shared_ptr<DideDorConfig> config,
                                                     const ApiFactory& makeApi);

    mutable std::recursive_mutex setupLock_;
    std::shared_ptr<const Components> components_;
    std::mutex optOutLock_;
    // Decides and applies identity changes, so of two racing identify calls only one wins.
    std::mutex identityLock_;
    std::atomic<bool> optOut_{false};
    const std::shared_ptr<DideDorSessionManager> sessionManager_;
    std::shared_ptr<RegistrationToken> didEnterBackgroundToken_;

    // Error tracking. The crash autocapture integration sends the previous run's crash through
    // captureCrashEvent().
    friend class DideDorErrorTrackingAutoCaptureIntegration;
    void captureExceptionList(const nlohmann::json& exceptionList,
                              const std::optional<nlohmann::json>& properties);
    // Capture's filter of ignored exception types and its attaching of the current steps.
    bool isIgnoredException(const Components& components, const std::string& event,
                            const nlohmann::json& properties) const;
    void attachExceptionSteps(const std::string& event, nlohmann::json& properties) const;
    // Fires onExceptionStepsChanged with the current steps when there are any.
    void publishExceptionSteps();
    void notifyEventContextChanged();
    // Set-up's and optIn()'s start of the steps and the event context.
    void startErrorTracking();
    void stopErrorTracking();
    // An "$exception" of a crash read back: no property assembly, the crashed run's identity.
    void captureCrashEvent(nlohmann::json properties, std::optional<std::string> distinctId,
                           std::optional<std::chrono::system_clock::time_point> timestamp);

    mutable std::mutex exceptionStepsBufferLock_;
    std::shared_ptr<DideDorExceptionStepsBuffer> exceptionStepsBuffer_;
    std::shared_ptr<RegistrationToken> sessionIdChangedToken_;
};

}  // namespace didedor
