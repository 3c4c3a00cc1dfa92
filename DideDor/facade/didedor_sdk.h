// DideDorSDK: the analytics SDK's facade. One set-up builds the components (storage, identity,
// remote configuration, reachability, context, the event, replay and logs queues), applies the
// configuration's bootstrap identity and posts "DideDorDidStart"; every public operation passes
// the set-up gate first. The components live in one immutable record that the gate hands out as a
// shared_ptr, so close() on another thread never frees what a capture in progress still uses.
#pragma once

#include <atomic>
#include <chrono>
#include <exception>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/session_manager.h"
#include "DideDor/facade/event_properties.h"
#include "DideDor/facade/flag_call_ledger.h"
#include "DideDor/integrations/view_capture.h"
#include "DideDor/transport/context.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/feature_flag_result.h"
#include "DideDor/transport/log_record.h"

namespace didedor {

class DideDorApi;
template <typename T>
class BeforeSendChain;
class DideDorConfig;
class DideDorIntegration;
class DideDorExceptionStepsBuffer;
class DideDorLogger;
class DideDorRemoteConfig;
class DideDorStorage;
class DideDorStorageManager;
template <typename Record>
class DideDorQueue;
struct EventPropertySources;
struct PersonPropertyUpdates;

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

    // Set-up and close() hold the set-up lock while they call the host's code: `makeApi`, the
    // configuration's getAnonymousId, the session manager's onSessionIdChanged handlers, the
    // integrations' install and uninstall and the event-context handlers. Every other operation
    // waits for that lock, so these must not block: one that waits for an SDK call on another
    // thread waits for itself.
    // A set-up that completes posts "DideDorDidStart" on the default notification centre once it
    // has let go of the lock; observers hear it later on the SDK's main queue.
    void setup(std::shared_ptr<DideDorConfig> config, ApiFactory makeApi = {});
    // Stops the queues without flushing (their files stay for the next set-up) and frees the
    // components; the instance can be set up again, also with the same token. Handlers it calls
    // must not block (see setup()).
    void close();
    void debug(bool enabled);
    // Asks the event, replay and logs queues to send what they hold; waits for nothing.
    void flush();
    bool isOptOut() const;
    // Stops (optOut) or resumes (optIn) capture and the integrations; the choice is stored and
    // outlives restarts and reset(). Of two racing calls the one stored last decides the
    // integrations too. Handlers they call must not block (see setup()).
    void optOut();
    void optIn();

    // The name and properties are taken by value: a caller handing over temporaries (or moving
    // its own) spares its thread a copy of them.
    void capture(std::string event, nlohmann::json properties = nlohmann::json::object(),
                 std::optional<std::string> distinctId = std::nullopt,
                 std::optional<std::chrono::system_clock::time_point> timestamp = std::nullopt);
    // The name, distinct id, final properties and time as an event, after the properties
    // sanitiser and the before-send chain; nothing when before-send dropped it, when either of
    // them threw, or when the event came out without a name. One that came out without a
    // distinct id gets the current one.
    std::optional<DideDorEvent> buildEvent(std::string event, std::string distinctId,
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
    // Made with the instance, not by set-up.
    const std::shared_ptr<DideDorSessionManager>& sessionManager() const { return sessionManager_; }

    // Told on the capturing thread after each event was handed to its queue. Handlers must not
    // block.
    DideDorMulticastCallback<DideDorEvent> onEventCaptured;

    // Integrations, sessions, deep links and screens.
    // The configuration of the set-up instance, read without the gate's line; nothing when not set up.
    std::shared_ptr<DideDorConfig> config() const;
    // Whether set-up has completed, with the gate's line when not.
    bool isEnabled() const;
    // Installs the integrations the configuration asks for (each logged as installed or skipped);
    // does nothing while some are installed. Integrations may call back into the SDK from here.
    void installIntegrations();
    void uninstallIntegrations();
    void startSession();
    // Ends the current session and tells the session listeners, unless a wrapping library that
    // manages sessions itself has named itself.
    void endSession();
    // "Deep Link Opened" with the URL and, when given, the referrer and its host.
    void captureDeepLink(const std::optional<std::string>& url, const std::optional<std::string>& referrer);
    void captureDeepLink(const std::string& url);
    // One event per URL, file URLs skipped.
    void captureDeepLink(const std::vector<std::string>& urls);
    // Only web-browsing activities with a page; the referrer is the activity's referrer URL.
    void captureDeepLink(const DideDorUserActivity& activity);
    // Sends "$screen" for the screen name of `title` (a view type name loses its wrappers) and
    // announces it on the process-wide screen-view publisher; a caller's own "$screen_name" wins.
    void screen(const std::string& title, const nlohmann::json& properties = nlohmann::json::object());
    // Tells `onEventContextChanged` the current distinct id and the properties every event now gets.
    void notifyEventContextChanged();
    // The size of the screen that shows the host's windows, from any thread, whenever it changes
    // (nothing: unknown). Events carry it as "$screen_width" and "$screen_height"; the instance
    // keeps it through close() and a new set-up.
    void setScreenSize(std::optional<DideDorScreenSize> size);

    // Identity, person and super properties, alias, groups and feature flags.
    //
    // Person properties, groups and aliases need person processing: while the configuration's
    // person profiles are "never" these operations change nothing, and captures keep their event
    // but leave its person properties and groups off.

    // What a captured event sets on its person ("$set", "$set_once") and the groups it names
    // (group type to key).
    struct PersonUpdate {
        nlohmann::json userProperties = nlohmann::json::object();
        nlohmann::json userPropertiesSetOnce = nlohmann::json::object();
        std::map<std::string, std::string> groups;
    };
    void capture(std::string event, nlohmann::json properties, const PersonUpdate& person,
                 std::optional<std::string> distinctId = std::nullopt,
                 std::optional<std::chrono::system_clock::time_point> timestamp = std::nullopt);
    // With the current distinct id and properties, sends them as "$set" once per distinct set.
    void identify(const std::string& distinctId, const nlohmann::json& userProperties,
                  const nlohmann::json& userPropertiesSetOnce = nlohmann::json::object());
    // Sends "$set" unless the same properties were just sent; also feeds them to flag evaluation.
    void setPersonProperties(const nlohmann::json& userPropertiesToSet,
                             const nlohmann::json& userPropertiesToSetOnce = nlohmann::json::object());
    // Super properties: stored, and added to every event where the SDK has no value of its own.
    void registerProperties(const nlohmann::json& properties);
    void unregisterProperties(const std::string& key);
    // Sends "$create_alias"; a blank alias is ignored.
    void alias(const std::string& alias);
    // Makes the user a member of the group (stored, added to every event as "$groups") and sends
    // "$groupidentify" with the group's properties.
    void group(const std::string& type, const std::string& key,
               const nlohmann::json& groupProperties = nlohmann::json::object());
    // Extra properties the service evaluates flags with; each change reloads the flags unless
    // told not to.
    void setPersonPropertiesForFlags(const nlohmann::json& properties, bool reloadFeatureFlags = true);
    void resetPersonPropertiesForFlags(bool reloadFeatureFlags = true);
    void setGroupPropertiesForFlags(const std::string& groupType, const nlohmann::json& properties,
                                    bool reloadFeatureFlags = true);
    void resetGroupPropertiesForFlags(bool reloadFeatureFlags = true);
    void resetGroupPropertiesForFlags(const std::string& groupType, bool reloadFeatureFlags = true);
    // Without it a literal type name would convert to the Boolean of the overload above.
    void resetGroupPropertiesForFlags(const char* groupType, bool reloadFeatureFlags = true);

    // Flag reads report "$feature_flag_called" once per flag and value, unless
    // `sendFeatureFlagEvent` (default: the configuration's) says not to.
    std::optional<DideDorFeatureFlagResult> getFeatureFlagResult(
        const std::string& key, std::optional<bool> sendFeatureFlagEvent = {});
    // The variant text, else the enabled Boolean; nothing for an unknown flag.
    std::optional<nlohmann::json> getFeatureFlag(const std::string& key,
                                                 std::optional<bool> sendFeatureFlagEvent = {});
    bool isFeatureEnabled(const std::string& key, std::optional<bool> sendFeatureFlagEvent = {});
    std::optional<std::vector<DideDorFeatureFlagResult>> getAllFeatureFlags();
    // Never reports the flag call.
    std::optional<nlohmann::json> getFeatureFlagPayload(const std::string& key);
    // The callback runs when the reload finished, or at once when there is nothing to reload.
    void reloadFeatureFlags(std::function<void()> callback = nullptr);
    void captureFeatureView(const std::string& flag, std::optional<std::string> flagVariant = std::nullopt);
    void captureFeatureInteraction(const std::string& flag,
                                   std::optional<std::string> flagVariant = std::nullopt);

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
    // Told {"distinct_id", "event_properties"} whenever what events carry changed (set-up,
    // identity, super properties, groups, session, opt-in), so that a crash report carries who the
    // user was and what the events said. Handlers must not block.
    DideDorMulticastCallback<nlohmann::json> onEventContextChanged;

    // Structured logs. captureLog stamps the line with the identity, session, application state
    // and active flags, runs the logs before-send and queues it for the logs endpoint; a blank
    // body or a level outside trace to fatal is dropped. The logger, made at set-up and dropped
    // by close(), calls captureLog once per line.
    void captureLog(const std::string& body, DideDorLogSeverity level = DideDorLogSeverity::info,
                    const nlohmann::json& attributes = nlohmann::json::object(),
                    std::optional<std::string> traceId = std::nullopt,
                    std::optional<std::string> spanId = std::nullopt,
                    std::optional<int64_t> traceFlags = std::nullopt);
    std::shared_ptr<DideDorLogger> logger() const;
    void setLogger(std::shared_ptr<DideDorLogger> logger);

private:
    struct Components;
    // The components when set up, else nothing (with the gate's debug line).
    std::shared_ptr<const Components> gate() const;
    // True when this call set the SDK up.
    bool setupLocked(std::shared_ptr<DideDorConfig> config, const ApiFactory& makeApi);
    // What "$process_person_profile" says under the configuration's person profiles, for events of
    // an identity whose identified flag is `identified`.
    static bool isPersonProcessing(const Components& components, bool identified);
    // Records that a person operation ran; false (with a debug line) when profiles are "never".
    static bool requirePersonProcessing(const Components& components, std::string_view caller);
    std::shared_ptr<const Components> makeComponents(std::shared_ptr<DideDorConfig> config,
                                                     const ApiFactory& makeApi);
    // Builds the event, replay and logs queues and starts them in that order.
    static void startQueues(Components& components, const std::shared_ptr<DideDorApi>& api);
    static void stopReachability(const Components& components);
    // Makes an identified bootstrap id the user's where that does not overwrite another known
    // user; called by set-up with the set-up lock held.
    void applyBootstrapIdentity(const Components& components);

    mutable std::recursive_mutex setupLock_;
    std::shared_ptr<const Components> components_;
    std::mutex optOutLock_;
    // Decides and applies identity changes, so of two racing identify calls only one wins.
    std::mutex identityLock_;
    std::atomic<bool> optOut_{false};
    const std::shared_ptr<DideDorSessionManager> sessionManager_;
    std::shared_ptr<RegistrationToken> didEnterBackgroundToken_;

    // Integrations and screens.
    // Records the opt-out choice in memory and in storage; false when it is the current one.
    bool storeOptOut(const Components& components, bool optedOut);
    // The last screen forgotten, as after close() and reset().
    void clearLastScreenName();
    // Under setupLock_.
    std::vector<std::shared_ptr<DideDorIntegration>> installedIntegrations_;
    std::mutex lastScreenLock_;
    std::optional<std::string> lastScreenName_;

    // The components when set up and not opted out, else nothing (with the matching debug line).
    std::shared_ptr<const Components> sendingGate() const;
    // Where an event's properties come from now, the last screen name included.
    EventPropertySources propertySources(const Components& components, bool readOnlySession = false);
    // What the host last said in setScreenSize(); the context's measurement.
    std::optional<DideDorScreenSize> hostScreenSize();
    std::mutex screenSizeLock_;
    std::optional<DideDorScreenSize> screenSize_;

    // Identity, person properties, groups and flags.
    // False (with a debug line) when the configuration's sanitiser threw.
    static bool sanitizeProperties(const DideDorConfig& config, const std::string& event,
                                   nlohmann::json& properties);
    // The event as the service accepts it, or nothing.
    static std::optional<DideDorEvent> acceptableEvent(const Components& components, DideDorEvent event);
    // False (with a debug line) for a name or distinct id the service refuses; an empty id is
    // replaced by the current one first.
    static bool acceptableNaming(const Components& components, const std::string& event,
                                 std::string& distinctId);
    // The same with the current distinct id given.
    static bool acceptableNaming(const std::string& event, std::string& distinctId,
                                 const std::function<std::string()>& currentDistinctId);
    // The event as the before-send chain gives it back; nothing, with a debug line, when it was
    // dropped.
    static std::optional<DideDorEvent> keptByBeforeSend(const BeforeSendChain<DideDorEvent>& chain,
                                                        DideDorEvent event);
    static void reportDroppedEvent(const std::string& event);
    // About what an event's person update takes as JSON (see approximateJsonBytes).
    static size_t approximatePersonUpdateBytes(const PersonUpdate& person);
    // Whether the caller of captureEvent acts on its answer, which must then also say whether
    // before-send kept the event.
    enum class CaptureAnswer { read, ignored };
    // The capture pipeline; true when the event was handed to the queue.
    bool captureEvent(std::string event, nlohmann::json properties, PersonUpdate person,
                      std::optional<std::string> distinctId,
                      std::optional<std::chrono::system_clock::time_point> timestamp,
                      CaptureAnswer answer = CaptureAnswer::read);
    // Where an event is put together: on the caller's thread, or on the queue's worker, with or
    // without the before-send chain run there.
    enum class CaptureRoad { caller, worker, workerWithBeforeSend };
    // The worker when nothing on the caller's thread reads the built event (no sanitiser, no
    // captured-event handler) and before-send either passes everything or may run there; it may
    // not where whether the event is kept must be known before the capture returns (an answer that
    // is read, person properties fed to the flags).
    CaptureRoad captureRoad(const Components& components, const std::string& event,
                            const PersonUpdate& person, CaptureAnswer answer) const;
    // Takes on the caller's thread only what the event must say about this moment, then hands it to
    // the event queue, whose worker sanitises and assembles it, and runs before-send when asked;
    // true when it was handed over.
    bool queueAssembledOnWorker(const Components& components, CaptureRoad road, std::string event,
                                nlohmann::json properties, PersonUpdate person,
                                std::optional<std::string> givenDistinctId,
                                std::optional<std::chrono::system_clock::time_point> timestamp,
                                std::chrono::system_clock::time_point eventTime);
    // What the queue's worker needs to run before-send on an event as the caller's road runs it.
    struct BeforeSendOnWorker;
    // Before-send, then the naming checks, on the queue's worker; an event it names "$snapshot"
    // goes to the replay queue. The event to encode, or nothing.
    static std::optional<DideDorEvent> finishOnWorker(DideDorEvent event, BeforeSendOnWorker& beforeSend);
    // Hands a built event to the event queue, then to the captured-event handlers. The queue's
    // worker shares the event rather than getting a copy of it, so the caller neither copies nor
    // frees its properties.
    // `approximateBytes`: about what the event's record takes, when the caller knows it.
    void queueEvent(const Components& components, DideDorEvent event,
                    std::optional<size_t> approximateBytes = std::nullopt);
    // Assembles, builds and queues one of the SDK's own events, for the user `distinctId` names or
    // the current one; true when it was queued.
    bool sendOwnEvent(const Components& components, const std::string& event,
                      std::optional<std::string> distinctId, const nlohmann::json& properties,
                      const PersonPropertyUpdates& person);
    // Sends "$set" for `distinctId` unless it repeats the last person-properties call (then logs
    // `duplicateMessage`); a "$set" that was not queued does not count as the last call.
    void sendSetEvent(const Components& components, const std::string& distinctId, const nlohmann::json& set,
                      const nlohmann::json& setOnce, std::string_view duplicateMessage);
    // The fingerprint of a person-properties call when it differs from the last one, which it
    // then becomes; nothing for a repeat.
    std::optional<std::string> claimNewPersonProperties(const std::string& distinctId,
                                                        const nlohmann::json& set,
                                                        const nlohmann::json& setOnce);
    void releasePersonProperties(const std::string& fingerprint);
    static void setPersonPropertiesForFlagsIfNeeded(const Components& components, const nlohmann::json& set,
                                                    const nlohmann::json& setOnce);
    // True when there were properties to merge and they were kept.
    static bool setGroupPropertiesForFlagsIfNeeded(const Components& components, const std::string& groupType,
                                                   const nlohmann::json& properties);
    static void reloadFeatureFlagsIf(const Components& components, bool reload);
    // Merges into the stored groups and reloads flags when a group changed. False, with a line, when
    // the groups could not be stored: those stored before stay.
    bool groups(const Components& components, const std::map<std::string, std::string>& newGroups);
    bool groupIdentify(const Components& components, const std::string& type, const std::string& key,
                       const nlohmann::json& groupProperties);
    void reportFeatureFlagCalled(const std::string& key, const nlohmann::json& value);
    void captureFeatureUsage(const std::string& event, std::string_view function, const std::string& flag,
                             std::optional<std::string> flagVariant);

    std::mutex groupsLock_;
    std::mutex personPropsLock_;
    std::mutex cachedPersonPropertiesLock_;
    std::optional<std::string> cachedPersonPropertiesHash_;
    FlagCallLedger flagCallReported_;

    // Error tracking. The crash autocapture integration sends the previous run's crash through
    // captureCrashEvent().
    friend class DideDorErrorTrackingAutoCaptureIntegration;
    void captureExceptionList(const nlohmann::json& exceptionList,
                              const std::optional<nlohmann::json>& properties);
    // Capture's filter of ignored exception types and its attaching of the current steps.
    bool isIgnoredException(const Components& components, const std::string& event,
                            const nlohmann::json& properties) const;
    void attachExceptionSteps(const std::string& event, nlohmann::json& properties) const;
    static bool isExceptionEvent(const std::string& event);
    // Fires onExceptionStepsChanged with the current steps when there are any.
    void publishExceptionSteps();
    // Set-up's and optIn()'s start of the steps and the event context.
    void startErrorTracking();
    void stopErrorTracking();
    // An "$exception" of a crash read back: no property assembly, the crashed run's identity.
    void captureCrashEvent(nlohmann::json properties, std::optional<std::string> distinctId,
                           std::optional<std::chrono::system_clock::time_point> timestamp);

    mutable std::mutex exceptionStepsBufferLock_;
    std::shared_ptr<DideDorExceptionStepsBuffer> exceptionStepsBuffer_;
    std::shared_ptr<RegistrationToken> sessionIdChangedToken_;
    // Stops the upload queues without flushing; their files stay for the next set-up.
    static void stopQueues(const Components& components);
    mutable std::mutex loggerLock_;
    std::shared_ptr<DideDorLogger> logger_;
};

}  // namespace didedor
