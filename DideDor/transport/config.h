// Every option of the analytics SDK. The host builds one before set-up; the SDK's components read
// it afterwards. Options are plain fields, set before set-up; only the before-send chain may be
// replaced while events are being built.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "DideDor/core/before_send_chain.h"
#include "DideDor/core/uuid.h"
#include "DideDor/platform/files.h"
#include "DideDor/transport/event.h"
#include "DideDor/transport/feature_configs.h"
#include "DideDor/transport/http_request.h"

namespace didedor {

class DideDorStorageManager;
class DideDorIntegration;

// The library name and version the services key on.
inline constexpr std::string_view kLibraryName = "didedor-ios";
inline constexpr std::string_view kLibraryVersion = "3.66.1";

inline constexpr std::string_view kDidStartNotification = "DideDorDidStart";
inline constexpr std::string_view kDidReceiveFeatureFlagsNotification = "DideDorDidReceiveFeatureFlags";

enum class DideDorDataMode : int64_t { wifi = 0, cellular = 1, any = 2 };
enum class DideDorPersonProfiles : int64_t { never = 0, always = 1, identifiedOnly = 2 };

std::optional<DideDorDataMode> dataModeFromRaw(int64_t raw);
std::optional<DideDorPersonProfiles> personProfilesFromRaw(int64_t raw);

// Identity and flag values known before the first answer of the service.
struct DideDorBootstrapConfig {
    std::optional<std::string> distinctId;
    bool isIdentifiedId = false;
    std::optional<nlohmann::json> featureFlags;
    std::optional<nlohmann::json> featureFlagPayloads;

    static DideDorBootstrapConfig withAnonymousId(std::string anonymousId);
};

// The starting point of the HTTP client's session: headers for every request. The client's own
// "Content-Type", "User-Agent" and "Accept-Encoding" replace values under those names.
struct DideDorUrlSessionConfiguration {
    DideDorHttpHeaders httpAdditionalHeaders;
};

class DideDorPropertiesSanitizer {
public:
    virtual ~DideDorPropertiesSanitizer() = default;
    virtual nlohmann::json sanitize(nlohmann::json properties) = 0;
};

class DideDorConfig {
public:
    static constexpr std::string_view defaultHost = "https://ingest.didedor.io";

    explicit DideDorConfig(std::string_view projectToken, std::string_view host = defaultHost);
    // Deprecated spellings: log the apiKey deprecation line, then behave as the constructor.
    static DideDorConfig withApiKey(std::string_view apiKey, std::string_view host = defaultHost);

    const std::string& host() const { return host_; }
    // The host given to the constructor when it could not be read as a URL the service's endpoints
    // can be built on (read without opening the HTTP library), and the default host took its place;
    // set-up says so.
    const std::optional<std::string>& unreadableHost() const { return unreadableHost_; }
    const std::string& projectToken() const { return projectToken_; }
    std::string apiKey() const;  // deprecated alias of projectToken

    // Always on; switching it off only logs.
    bool remoteConfig() const { return true; }
    void setRemoteConfig(bool enabled);

    // Deprecated alias of evaluationContexts.
    const std::optional<std::vector<std::string>>& evaluationEnvironments() const {
        return evaluationContexts;
    }
    void setEvaluationEnvironments(std::optional<std::vector<std::string>> environments);

    // New, detached integrations for what the options switch on: error tracking, screen views,
    // application lifecycle, in that order.
    std::vector<std::shared_ptr<DideDorIntegration>> getIntegrations() const;

    // Replace the before-send chain; the blocks run in the given order.
    void setBeforeSend(std::vector<BeforeSendBlock<DideDorEvent>> blocks);

    int64_t flushAt = 20;
    int64_t maxQueueSize = 1000;
    int64_t maxBatchSize = 50;
    double flushIntervalSeconds = 30;
    int64_t maxRetries = 3;
    int64_t featureFlagRequestMaxRetries = 1;
    DideDorDataMode dataMode = DideDorDataMode::any;
    bool sendFeatureFlagEvent = true;
    bool preloadFeatureFlags = true;
    bool captureApplicationLifecycleEvents = true;
    bool captureScreenViews = true;
    bool enableSwizzling = true;
    bool debug = false;
    bool optOut = false;
    std::function<DideDorUuid(DideDorUuid)> getAnonymousId = [](DideDorUuid uuid) { return uuid; };
    std::optional<DideDorBootstrapConfig> bootstrap;
    bool reuseAnonymousId = false;
    std::shared_ptr<DideDorPropertiesSanitizer> propertiesSanitizer;
    DideDorPersonProfiles personProfiles = DideDorPersonProfiles::identifiedOnly;
    bool setDefaultPersonProperties = true;
    std::optional<std::vector<std::string>> evaluationContexts;
    // No application-group containers exist on this platform; kept for hosts that set it.
    std::optional<std::string> appGroupIdentifier;
    std::string snapshotEndpoint = "/s/";
    const std::shared_ptr<DideDorErrorTrackingConfig> errorTrackingConfig =
        std::make_shared<DideDorErrorTrackingConfig>();
    const std::shared_ptr<DideDorLogsConfig> logs = std::make_shared<DideDorLogsConfig>();
    bool surveys = true;
    std::shared_ptr<DideDorSurveysConfig> surveysConfig = std::make_shared<DideDorSurveysConfig>();
    std::optional<DideDorUrlSessionConfiguration> urlSessionConfiguration;
    std::optional<std::map<std::string, std::string>> requestHeaders;
    bool disableReachabilityForTesting = false;
    bool disableQueueTimerForTesting = false;
    bool disableFlushOnBackgroundForTesting = false;
    bool disableRemoteConfigForTesting = false;
    // The largest file the SDK's stored values are read from and written to; lowered by tests that
    // reach the limit without building values of this size.
    size_t maxStoredFileBytesForTesting = kMaxReadBytes;
    std::shared_ptr<DideDorStorageManager> storageManager;
    const std::shared_ptr<BeforeSendChain<DideDorEvent>> beforeSend =
        std::make_shared<BeforeSendChain<DideDorEvent>>();
    // True declares every before-send block safe to run on the event queue's worker, after the
    // capture that made the event has returned: the SDK then runs it there for events the
    // capturing thread reads no further (a captured-event handler or a sanitiser keeps them on
    // that thread). Such a block must not wait for the queue (close() does). Off, every block runs
    // inside the call that captured the event.
    bool beforeSendMayRunOnWorker = false;

private:
    std::string host_;
    std::optional<std::string> unreadableHost_;
    std::string projectToken_;
};

}  // namespace didedor
