// The session operations of DideDorSDK and the "Deep Link Opened" events of opened links.
#include <algorithm>
#include <cctype>

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/integrations/lifecycle_events.h"
#include "DideDor/transport/library_name.h"

namespace didedor {
namespace {

bool isFileUrl(std::string_view url) {
    constexpr std::string_view scheme = "file:";
    return url.size() >= scheme.size() &&
           std::equal(scheme.begin(), scheme.end(), url.begin(), [](char expected, char actual) {
               return expected == std::tolower(static_cast<unsigned char>(actual));
           });
}

}  // namespace

void DideDorSDK::startSession() {
    if (isEnabled()) {
        sessionManager_->startSession();
    }
}

void DideDorSDK::endSession() {
    if (!isEnabled() || wrapperManagesSessions()) {
        return;
    }
    // Ending a session means setting no id, with sessionEnd given as the reason for the change.
    sessionManager_->setSessionId(std::nullopt, std::nullopt,
                                  DideDorSessionManager::SessionIdChangeReason::sessionEnd);
}

void DideDorSDK::captureDeepLink(const std::optional<std::string>& url,
                                 const std::optional<std::string>& referrer) {
    if (isEnabled() && url) {
        capture(kDeepLinkOpenedEvent, deepLinkProperties(*url, referrer));
    }
}

void DideDorSDK::captureDeepLink(const std::string& url) {
    captureDeepLink(url, std::nullopt);
}

void DideDorSDK::captureDeepLink(const std::vector<std::string>& urls) {
    for (const std::string& url : urls) {
        if (!isFileUrl(url)) {
            captureDeepLink(url);
        }
    }
}

void DideDorSDK::captureDeepLink(const DideDorUserActivity& activity) {
    // An activity of another type, or one without a web page URL, captures nothing.
    if (activity.activityType == kUserActivityTypeBrowsingWeb && activity.webpageUrl) {
        captureDeepLink(activity.webpageUrl, activity.referrerUrl);
    }
}

}  // namespace didedor
