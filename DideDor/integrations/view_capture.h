// Entry points a host's views call to report analytics without calling the SDK by hand: a view
// appeared (a screen or a custom event), a URL was opened, a web-browsing activity was continued.
// They reach the SDK through `DideDorViewCaptureTarget`, which the SDK instance provides.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace didedor {

// The activity type of a web page the user was looking at elsewhere and continues in the host.
inline constexpr char kUserActivityTypeBrowsingWeb[] = "NSUserActivityTypeBrowsingWeb";

// An activity the user continues in the host; only web browsing is reported.
struct DideDorUserActivity {
    std::string activityType = kUserActivityTypeBrowsingWeb;
    std::optional<std::string> webpageUrl;
    std::optional<std::string> referrerUrl;
};

// What the entry points need from an SDK instance. Every call is safe from any thread.
class DideDorViewCaptureTarget {
public:
    virtual ~DideDorViewCaptureTarget() = default;

    // True once set-up has completed.
    virtual bool isSetUp() const = 0;
    virtual void screen(const std::string& name, const std::optional<nlohmann::json>& properties) = 0;
    virtual void capture(const std::string& event, const std::optional<nlohmann::json>& properties) = 0;
    // Sends "Deep Link Opened" with the activity's page and referrer.
    virtual void captureDeepLink(const DideDorUserActivity& activity) = 0;
};

// Reports one view each time it appears, as a screen or as a custom event.
struct DideDorViewAppearanceCapture {
    std::string viewEventName;
    bool screenEvent = true;
    std::optional<nlohmann::json> properties;
    std::shared_ptr<DideDorViewCaptureTarget> dideDor;  // none: the shared instance

    void viewAppeared(const std::shared_ptr<DideDorViewCaptureTarget>& sharedInstance) const;
};

// A screen named `name`, or when none is given the view's type name without its qualifiers.
DideDorViewAppearanceCapture captureScreenOnAppear(std::string_view viewTypeName,
                                                   std::optional<std::string> name,
                                                   std::optional<nlohmann::json> properties = {},
                                                   std::shared_ptr<DideDorViewCaptureTarget> dideDor = {});
DideDorViewAppearanceCapture captureEventOnAppear(std::string event,
                                                  std::optional<nlohmann::json> properties = {},
                                                  std::shared_ptr<DideDorViewCaptureTarget> dideDor = {});

// "Module.Outer.HomeView" gives "HomeView"; qualifiers inside type arguments stay.
std::string unqualifiedTypeName(std::string_view typeName);

// The properties of the "Deep Link Opened" event of an opened URL.
nlohmann::json deepLinkOpenedProperties(std::string_view absoluteUrl);

// Reports the URLs and web-browsing activities a host's window receives.
struct DideDorDeepLinkListener {
    std::shared_ptr<DideDorViewCaptureTarget> didedor;

    void urlOpened(std::string_view absoluteUrl) const;
    void activityContinued(const DideDorUserActivity& activity) const;
};

// A listener for `dideDor`, or for the shared instance when none is given.
DideDorDeepLinkListener captureDeepLinks(std::shared_ptr<DideDorViewCaptureTarget> dideDor,
                                         const std::shared_ptr<DideDorViewCaptureTarget>& sharedInstance);

inline constexpr char kDeepLinkOpenedEvent[] = "Deep Link Opened";

}  // namespace didedor
