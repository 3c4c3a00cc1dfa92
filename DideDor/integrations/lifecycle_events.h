// What the application lifecycle integration sends: "Application Installed" or "Application
// Updated" once per process, "Application Opened" on activation after a resignation (or at
// launch) and "Application Backgrounded" on resignation, plus the "Deep Link Opened" properties.
// The decisions live here, apart from the subscriptions, so each can be checked on its own.
#pragma once

#include <atomic>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace didedor {

// The host's version and build; an empty value in the app-info record counts as absent.
struct DideDorAppVersion {
    std::optional<std::string> version;
    std::optional<std::string> build;

    static DideDorAppVersion current();
};

struct DideDorLifecycleEvent {
    std::string name;
    nlohmann::json properties = nlohmann::json::object();
};

// A build that is a whole base-10 64-bit integer (optional leading sign) as that number,
// anything else, the empty text included, as the text.
nlohmann::json buildValue(const std::string& build);

// Installed when no build was stored before, updated when the stored build differs from the
// current one, nothing when they are equal. An app that reports no build is judged by its version
// instead (installed when nothing was stored, updated when the version changed), so that it does
// not announce an install or an update at every launch. The caller stores the current version and
// build whenever an event comes back.
std::optional<DideDorLifecycleEvent> installOrUpdateEvent(const DideDorAppVersion& current,
                                                          const DideDorAppVersion& stored);

// "url"; with a referrer "$referrer", and "$referring_domain" when the referrer is a URL with a host.
nlohmann::json deepLinkProperties(std::string_view url, const std::optional<std::string>& referrer);

// Activation and resignation as the integration sees them: it starts in the background on a fresh
// launch. The flags move even while lifecycle capture is switched off; only an "Application
// Opened" that is actually sent ends the fresh launch. The host may report from any thread, and
// the install check runs on the installing one, so each flag changes in one atomic step.
class DideDorAppLifecycleEventState {
public:
    std::optional<DideDorLifecycleEvent> becameActive(bool captureEnabled, const DideDorAppVersion& app);
    std::optional<DideDorLifecycleEvent> enteredBackground(bool captureEnabled);

private:
    std::atomic<bool> isFreshAppLaunch_{true};
    std::atomic<bool> isAppBackgrounded_{true};
};

}  // namespace didedor
