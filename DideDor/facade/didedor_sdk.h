// DideDorSDK: the analytics SDK's facade. One set-up builds the components (storage, identity,
// remote configuration, context, the event queue) and every public operation passes the set-up
// gate first. The components live in one immutable record that the gate hands out as a
// shared_ptr, so close() on another thread never frees what a capture in progress still uses.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/session_manager.h"
#include "DideDor/integrations/view_capture.h"
#include "DideDor/transport/event.h"

namespace didedor {

class DideDorApi;
class DideDorConfig;
class DideDorContext;
class DideDorIntegration;
class DideDorRemoteConfig;
class DideDorStorage;
class DideDorStorageManager;
struct EventPropertySources;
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

    // Set-up and close() hold the set-up lock while they call the host's code: `makeApi`, the
    // configuration's getAnonymousId, the session manager's onSessionIdChanged handlers, the
    // integrations' install and uninstall and the event-context handlers. Every other operation
    // waits for that lock, so these must not block: one that waits for an SDK call on another
    // thread waits for itself.
    void setup(std::shared_ptr<DideDorConfig> config, ApiFactory makeApi = {});
    // Stops the queue without flushing (its files stay for the next set-up) and frees the
    // components; the instance can be set up again, also with the same token. Handlers it calls
    // must not block (see setup()).
    void close();
    void debug(bool enabled);
    // Asks the event queue to send what it holds; waits for nothing.
    void flush();
    bool isOptOut() const;
    // Stops (optOut) or resumes (optIn) capture and the integrations; the choice is stored and
    // outlives restarts and reset().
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
    // {"distinct_id": ..., "event_properties": {...}}, on the thread that changed the context.
    // Handlers must not block.
    DideDorMulticastCallback<nlohmann::json> onEventContextChanged;

private:
    struct Components;
    // The components when set up, else nothing (with the gate's debug line).
    std::shared_ptr<const Components> gate() const;
    void setupLocked(std::shared_ptr<DideDorConfig> config, const ApiFactory& makeApi);
    // What "$process_person_profile" says under the configuration's person profiles.
    static bool isPersonProcessing(const Components& components);
    // Records that a person operation ran; false (with a debug line) when profiles are "never".
    static bool requirePersonProcessing(const Components& components, std::string_view caller);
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

    // Integrations and screens.
    // The components when set up and not opted out, else nothing (with the gate's or the opt-out line).
    std::shared_ptr<const Components> gateOptedIn() const;
    EventPropertySources propertySources(const Components& components) const;
    // The last screen forgotten, as after close() and reset().
    void clearLastScreenName();
    // Under setupLock_.
    std::vector<std::shared_ptr<DideDorIntegration>> installedIntegrations_;
    std::mutex lastScreenLock_;
    std::optional<std::string> lastScreenName_;
};

}  // namespace didedor
