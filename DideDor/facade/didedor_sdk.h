// DideDorSDK: the analytics SDK's facade. One set-up builds the components (storage, identity,
// remote configuration, context, the event and logs queues) and every public operation passes
// the set-up gate first. The components live in one immutable record that the gate hands out as a
// shared_ptr, so close() on another thread never frees what a capture in progress still uses.
#pragma once

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "DideDor/core/multicast_callback.h"
#include "DideDor/core/session_manager.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/log_record.h"

namespace didedor {

class DideDorApi;
class DideDorConfig;
class DideDorContext;
class DideDorLogger;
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
    // Stops the queues without flushing (their files stay for the next set-up) and frees the
    // components; the instance can be set up again, also with the same token.
    void close();
    void debug(bool enabled);
    // Asks the event and logs queues to send what they hold; waits for nothing.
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
    // The components for an operation that sends data: nothing when not set up (the gate's
    // line) or opted out (with its own line).
    std::shared_ptr<const Components> sendingGate() const;
    // Stops the upload queues without flushing; their files stay for the next set-up.
    static void stopQueues(const Components& components);
    mutable std::mutex loggerLock_;
    std::shared_ptr<DideDorLogger> logger_;
};

}  // namespace didedor
