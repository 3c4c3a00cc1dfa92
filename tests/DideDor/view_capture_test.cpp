// The view entry points and the deep-link listener, against a target that records what the SDK
// would be asked to send.
#include <gtest/gtest.h>

#include <vector>

#include "DideDor/integrations/view_capture.h"
#include "DideDor/platform/debug_log.h"

namespace didedor {
namespace {

// Keeps screen and capture calls in one list in the order they arrive, and continued activities in
// a second. Call has defaulted equality, so a test compares the whole list at once and a surplus,
// lacking or reordered call fails it.
class RecordingTarget final : public DideDorViewCaptureTarget {
public:
    struct Call {
        std::string kind;
        std::string name;
        std::optional<nlohmann::json> properties;
        bool operator==(const Call&) const = default;
    };

    // Answer given by isSetUp. The recording methods do not look at it, so a call that slips past
    // the gate while this is false still shows up in the lists.
    bool setUp = true;
    std::vector<Call> calls;
    std::vector<DideDorUserActivity> activities;

    bool isSetUp() const override { return setUp; }
    void screen(const std::string& name, const std::optional<nlohmann::json>& properties) override {
        calls.push_back({"screen", name, properties});
    }
    void capture(const std::string& event, const std::optional<nlohmann::json>& properties) override {
        calls.push_back({"capture", event, properties});
    }
    void captureDeepLink(const DideDorUserActivity& activity) override { activities.push_back(activity); }
};

using Call = RecordingTarget::Call;

TEST(ViewCaptureTest, AScreenWithoutANameTakesTheViewsOwnTypeName) {
    const auto shared = std::make_shared<RecordingTarget>();
    // No target of its own is given here, so the one passed to viewAppeared receives the call.
    // "TavlenViews.HomeView" is cut to "HomeView", and absent properties must stay nullopt rather
    // than become an empty object.
    captureScreenOnAppear("TavlenViews.HomeView", std::nullopt).viewAppeared(shared);
    captureScreenOnAppear("HomeView", "Home", nlohmann::json{{"tab", 2}}).viewAppeared(shared);
    EXPECT_EQ(shared->calls, (std::vector<Call>{{"screen", "HomeView", std::nullopt},
                                                {"screen", "Home", nlohmann::json{{"tab", 2}}}}));
}

TEST(ViewCaptureTest, TypeNamesLoseOnlyTheirOwnQualifiers) {
    // In "App.List<App.Row>" the last dot stands inside the type argument. Cutting after it would
    // leave "Row>", so only the qualifier in front of the outer name may go.
    const std::pair<const char*, const char*> cases[] = {
        {"HomeView", "HomeView"},
        {"App.Screens.HomeView", "HomeView"},
        {"app::screens::HomeView", "HomeView"},
        {"App.List<App.Row>", "List<App.Row>"},
        {"", ""},
    };
    for (const auto& [typeName, unqualified] : cases) {
        EXPECT_EQ(unqualifiedTypeName(typeName), unqualified) << typeName;
    }
}

TEST(ViewCaptureTest, AnEventIsSentOnEveryAppearanceToItsOwnSdkBeforeTheSharedOne) {
    const auto shared = std::make_shared<RecordingTarget>();
    const auto own = std::make_shared<RecordingTarget>();
    const auto appearance = captureEventOnAppear("Opened Settings", std::nullopt, own);
    appearance.viewAppeared(shared);
    appearance.viewAppeared(shared);
    // The parentheses pick the count constructor: two equal calls, one for each appearance of the
    // same object.
    EXPECT_EQ(own->calls, (std::vector<Call>(2, {"capture", "Opened Settings", std::nullopt})));
    EXPECT_TRUE(shared->calls.empty());

    // Neither an own nor a shared instance: nowhere to send, nothing happens.
    captureEventOnAppear("Opened Settings").viewAppeared(nullptr);
}

TEST(ViewCaptureTest, AnOpenedUrlIsSentAsDeepLinkOpenedWithItsUrlOnly) {
    const auto sdk = std::make_shared<RecordingTarget>();
    captureDeepLinks(sdk, nullptr).urlOpened("vivurevavo://rewrite?tone=calm");
    EXPECT_EQ(sdk->calls, (std::vector<Call>{{"capture", "Deep Link Opened",
                                              nlohmann::json{{"url", "vivurevavo://rewrite?tone=calm"}}}}));
}

TEST(ViewCaptureTest, AUrlOpenedBeforeSetUpLeavesTheGateLineAndNoEvent) {
    const auto sdk = std::make_shared<RecordingTarget>();
    sdk->setUp = false;
    ::testing::internal::CaptureStderr();
    // The expected line is a debug log line, so logging is on for this one call and off again
    // afterwards, since the switch would otherwise stay on for later tests.
    setDebugLogEnabled(true);
    // With null as the first argument, the listener falls back to the second.
    captureDeepLinks(nullptr, sdk).urlOpened("https://example.org/a");
    setDebugLogEnabled(false);
    // The whole captured text is compared, newline included, so any further output on stderr
    // during the call fails the test too.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              "[DideDor] DideDor method was called without `setup` being complete. Call wil be ignored.\n");
    EXPECT_TRUE(sdk->calls.empty());
}

TEST(ViewCaptureTest, AContinuedActivityGoesToTheSdksDeepLinkCapture) {
    const auto sdk = std::make_shared<RecordingTarget>();
    const DideDorUserActivity activity{kUserActivityTypeBrowsingWeb, "https://example.org/page",
                                       "https://example.org/"};
    captureDeepLinks(sdk, nullptr).activityContinued(activity);
    // Stops the test here when nothing was recorded, because the lines below index the first
    // element.
    ASSERT_EQ(sdk->activities.size(), 1u);
    EXPECT_EQ(sdk->activities[0].webpageUrl, activity.webpageUrl);
    EXPECT_EQ(sdk->activities[0].referrerUrl, activity.referrerUrl);

    // A listener without an SDK ignores both kinds of input.
    const DideDorDeepLinkListener detached{};
    detached.urlOpened("https://example.org/");
    detached.activityContinued(activity);
}

}  // namespace
}  // namespace didedor
