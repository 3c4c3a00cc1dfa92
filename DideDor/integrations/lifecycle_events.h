// What the application lifecycle integration sends: "Application Installed" or "Application
// Updated" once per process, "Application Opened" on activation after a resignation (or at
// launch) and "Application Backgrounded" on resignation, plus the "Deep Link Opened" properties.
// The decisions live here, apart from the subscriptions, so each can be checked on its own.
#pragma once

#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <string_view>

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
// current one (or there is no current one), nothing when they are equal. The caller stores the
// current version and build whenever an event comes back.
std::optional<DideDorLifecycleEvent> installOrUpdateEvent(const DideDorAppVersion& current,
                                                          const DideDorAppVersion& stored);

// "url"; with a referrer "$referrer", and "$referring_domain" when the referrer is a URL with a host.
nlohmann::json deepLinkProperties(std::string_view url, const std::optional<std::string>& referrer);

// Activation and resignation as the integration sees them: it starts in the background on a fresh
// launch. The flags move even while lifecycle capture is switched off; only an "Application
// Opened" that is actually sent ends the fresh launch. Touched from the lifecycle thread only.
class DideDorAppLifecycleEventState {
public:
    std::optional<DideDorLifecycleEvent> becameActive(bool captureEnabled, const DideDorAppVersion& app);
    std::optional<DideDorLifecycleEvent> enteredBackground(bool captureEnabled);

private:
    bool isFreshAppLaunch_ = true;
    bool isAppBackgrounded_ = true;
};

}  // namespace didedor
