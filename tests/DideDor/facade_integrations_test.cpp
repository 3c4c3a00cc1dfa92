// The SDK's own events and integrations against the service double: screens, deep links, the
// view entry points, the install lines of the integrations, opting out and in, sessions, and the
// lifecycle events of successive launches (each a separate process, as the install check runs
// once per process).
#include <gtest/gtest.h>

#include <atomic>
#include <sstream>
#include <thread>

#include "DideDor/core/application_lifecycle_publisher.h"
#include "DideDor/facade/view_capture_target.h"
#include "DideDor/integrations/screen_view_publisher.h"
#include "DideDor/platform/debug_log.h"
#include "DideDor/transport/config.h"
#include "DideDor/transport/library_name.h"
#include "tests/DideDor/child_process.h"
#include "tests/DideDor/facade_test_support.h"

namespace didedor::testing {
namespace {

using nlohmann::json;

// The members of `object` named in `keys` (absent ones left out).
json only(const json& object, std::initializer_list<const char*> keys) {
    // Starting from an empty object keeps the result `{}` and not null when none of the keys is
    // present. The launch test relies on this: "Application Backgrounded" has none of the five
    // keys it picks, and is compared with `json::object()`.
    json picked = json::object();
    for (const char* key : keys) {
        // The check has to come first: on a const json, `operator[]` with an absent key is
        // undefined behaviour in nlohmann::json.
        if (object.contains(key)) {
            picked[key] = object[key];
        }
    }
    return picked;
}

// The "[DideDor] Integration…" lines of what was written to standard error.
std::vector<std::string> integrationLines(const std::string& output) {
    std::vector<std::string> lines;
    std::istringstream stream(output);
    for (std::string line; std::getline(stream, line);) {
        // The other debug lines are skipped, so a test can list the integration lines exactly. The
        // prefix has no space after "Integration" so that "[DideDor] Integrations already
        // installed…" matches as well.
        if (line.starts_with("[DideDor] Integration")) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Switches on both kinds of integration and reads back what reached the double. The tests compare
// whole lists of events, so an extra event fails them just as a lost one does.
class FacadeIntegrationsTest : public FacadeTest {
protected:
    std::shared_ptr<DideDorConfig> configWithIntegrations() {
        auto config = makeConfig();
        config->captureApplicationLifecycleEvents = true;
        config->captureScreenViews = true;
        return config;
    }

    // The events the double has received, after asking `sdk` to send what it holds.
    std::vector<json> sent(DideDorSDK& sdk, size_t uploads = 1) {
        // The order matters: the flush starts the upload, the wait lasts until `uploads` answers
        // have come, and only then is the double asked. The list holds everything the double has
        // received so far, not just the events of this flush.
        sdk.flush();
        answers->waitFor(uploads);
        return server.control().analytics().batchEvents();
    }
};

TEST_F(FacadeIntegrationsTest, ScreensAndViewEventsArriveAndOnlyANewScreenChangesTheContext) {
    auto config = configWithIntegrations();
    // Lifecycle events would land in `others` below, which must hold the one "Opened Orders" event
    // and nothing else.
    config->captureApplicationLifecycleEvents = false;
    // Returning `nullopt` drops the event. The default of `false` lets every event without a
    // "drop" property through, so just the first "Checkout" is held back.
    config->setBeforeSend({[](DideDorEvent event) -> std::optional<DideDorEvent> {
        if (event.properties.value("drop", false)) {
            return std::nullopt;
        }
        return event;
    }});
    // Set-up comes before the two subscriptions, so the notifications counted at the end are those
    // caused by the screens below and not by set-up.
    auto sdk = DideDorSDK::with(config, apiFactory());
    // The handler holds a copy of the recorder while the test reads the original, which works
    // because copies share one list.
    const Recorder<std::string> published;
    const auto publishedToken = ApplicationScreenViewPublisher::processWide().onScreenView().subscribe(
        [published](const std::string& name) { published.add(name); });
    const Recorder<json> contexts;
    const auto contextToken =
        sdk->onEventContextChanged.subscribe([contexts](const json& context) { contexts.add(context); });

    // The name sent is that of the innermost view, with the hosting controller and modifier
    // wrappers stripped. It therefore equals the plain "HomeView" of the next call: two events are
    // sent, but the context changes once.
    sdk->screen(
        "UIHostingController<ModifiedContent<ModifiedContent<HomeView, _PaddingLayout>, _FrameLayout>>");
    sdk->screen("HomeView");
    // A `$screen_name` given by the caller wins in the event, which says "Preferences", while the
    // publisher still announces the name passed as the first argument, "Settings".
    sdk->screen("Settings", {{"$screen_name", "Preferences"}, {"tab", 2}});
    // Nothing is left to name once the modifier and the type-erased `AnyView` are taken away, so
    // this call adds no entry to the events or to the published names.
    sdk->screen("ModifiedContent<AnyView, _PaddingLayout>");
    sdk->screen("Checkout", {{"drop", true}});  // dropped, yet the last screen from now on
    sdk->screen("Checkout");
    // The module prefix is cut off: "TavlenViews.OrdersView" is sent as "OrdersView".
    captureScreenOnAppear("TavlenViews.OrdersView", std::nullopt).viewAppeared(viewCaptureTarget(sdk));
    captureEventOnAppear("Opened Orders", json{{"tab", 3}}).viewAppeared(viewCaptureTarget(sdk));
    // This call doesn't name the SDK at all. It reaches it through the screen view integration,
    // which listens to the process-wide publisher and is there because `captureScreenViews` is on.
    ApplicationScreenViewPublisher::processWide().reportViewAppeared("UIHostingController<ReceiptView>");

    std::vector<json> screens;
    std::vector<json> others;
    for (const json& event : sent(*sdk)) {
        EXPECT_EQ(event["properties"]["$session_id"], *sdk->getSessionId());
        if (event["event"] == "$screen") {
            screens.push_back(only(event["properties"], {"$screen_name", "tab"}));
        } else {
            others.push_back({{"event", event["event"]}, {"tab", event["properties"]["tab"]}});
        }
    }
    EXPECT_EQ(others, (std::vector<json>{{{"event", "Opened Orders"}, {"tab", 3}}}));
    EXPECT_EQ(screens, (std::vector<json>{{{"$screen_name", "HomeView"}},
                                          {{"$screen_name", "HomeView"}},
                                          {{"$screen_name", "Preferences"}, {"tab", 2}},
                                          {{"$screen_name", "Checkout"}},
                                          {{"$screen_name", "OrdersView"}},
                                          {{"$screen_name", "ReceiptView"}}}));
    // Seven calls carry a usable name, but six names are published: "Checkout" is shown twice and
    // announced once.
    EXPECT_EQ(published.values(), (std::vector<std::string>{"HomeView", "HomeView", "Settings", "Checkout",
                                                            "OrdersView", "ReceiptView"}));
    // Only a screen that differs from the last one changes the context.
    const auto notified = contexts.values();
    // The four are HomeView, Settings, OrdersView and ReceiptView. The second HomeView repeats the
    // last screen, and the dropped Checkout becomes the last screen without a notification, so the
    // Checkout that is sent is no change either. The check is an ASSERT because the lines below
    // index the list.
    ASSERT_EQ(notified.size(), 4u);
    EXPECT_EQ(notified[0]["distinct_id"], sdk->getDistinctId());
    EXPECT_EQ(notified[0]["event_properties"]["$session_id"], *sdk->getSessionId());
    EXPECT_EQ(notified[0]["event_properties"]["$lib"], "didedor-ios");
}

TEST_F(FacadeIntegrationsTest, DeepLinksArriveWithTheirUrlReferrerAndReferringDomain) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    using Url = std::optional<std::string>;
    sdk->captureDeepLink(Url("vivurevavo://open?doc=1"), Url("https://news.example.org/story"));
    // A referrer without a host, like this one and the next, is still sent as `$referrer`, but no
    // `$referring_domain` can be derived from it.
    sdk->captureDeepLink(Url("vivurevavo://open?doc=2"), Url("about:blank"));
    sdk->captureDeepLink(Url("vivurevavo://open?doc=3"), Url("not a url"));
    // Without a URL there is no event, even though a referrer is given.
    sdk->captureDeepLink(Url(), Url("https://news.example.org/"));
    sdk->captureDeepLink(std::string("vivurevavo://open?doc=4"));
    // Each URL in a list gives its own event, in list order. File URLs are left out whatever the
    // case of their scheme, so these four give two events.
    sdk->captureDeepLink(std::vector<std::string>{"file:///home/user/notes.txt", "https://a.example/1",
                                                  "FILE:///tmp/x", "https://a.example/2"});
    sdk->captureDeepLink(
        DideDorUserActivity{kUserActivityTypeBrowsingWeb, "https://a.example/page", "https://ref.example/"});
    // Only a web browsing activity counts as a deep link. This one has another type and the next
    // has no URL, so neither appears in `expected`.
    sdk->captureDeepLink(DideDorUserActivity{"org.example.handoff", "https://a.example/other", std::nullopt});
    sdk->captureDeepLink(
        DideDorUserActivity{kUserActivityTypeBrowsingWeb, std::nullopt, "https://ref.example/"});
    const auto listener = captureDeepLinks(viewCaptureTarget(sdk), nullptr);
    listener.urlOpened("vivurevavo://open?doc=5");
    listener.activityContinued(
        DideDorUserActivity{kUserActivityTypeBrowsingWeb, "https://a.example/continued", {}});

    std::vector<json> links;
    for (const json& event : sent(*sdk)) {
        EXPECT_EQ(event["event"], "Deep Link Opened");
        // Absent keys stay absent in the picked object, so the comparison also proves that
        // "about:blank" and "not a url" came without a `$referring_domain`.
        links.push_back(only(event["properties"], {"url", "$referrer", "$referring_domain"}));
    }
    const std::vector<json> expected = {
        {{"url", "vivurevavo://open?doc=1"},
         {"$referrer", "https://news.example.org/story"},
         {"$referring_domain", "news.example.org"}},
        {{"url", "vivurevavo://open?doc=2"}, {"$referrer", "about:blank"}},
        {{"url", "vivurevavo://open?doc=3"}, {"$referrer", "not a url"}},
        {{"url", "vivurevavo://open?doc=4"}},
        {{"url", "https://a.example/1"}},
        {{"url", "https://a.example/2"}},
        {{"url", "https://a.example/page"},
         {"$referrer", "https://ref.example/"},
         {"$referring_domain", "ref.example"}},
        {{"url", "vivurevavo://open?doc=5"}},
        {{"url", "https://a.example/continued"}},
    };
    EXPECT_EQ(links, expected);
}

TEST_F(FacadeIntegrationsTest, TheViewEntryPointsOfAnSdkNotSetUpPrintTheGateLineAndSendNothing) {
    // Constructed directly and not through `with()`, so `setup` never ran on it.
    const auto notSetUp = std::make_shared<DideDorSDK>();
    recordCaptures(*notSetUp);
    ::testing::internal::CaptureStderr();
    // No config has been applied that could turn the debug lines on, so the test does it by hand.
    // The switch isn't tied to an instance and is turned off again below, or later tests would
    // print too.
    setDebugLogEnabled(true);
    captureDeepLinks(viewCaptureTarget(notSetUp), nullptr).urlOpened("https://example.org/a");
    notSetUp->captureDeepLink(std::vector<std::string>{"https://example.org/b", "https://example.org/c"});
    setDebugLogEnabled(false);
    const std::string gateLine =
        "[DideDor] DideDor method was called without `setup` being complete. Call wil be ignored.\n";
    // One line comes from the listener's URL and two from the list of two, which shows that the
    // gate is passed for each URL and not once per call.
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), gateLine + gateLine + gateLine) << "once per URL";
    EXPECT_TRUE(captured.values().empty());
}

// The two SDKs are alive together, and the expected lines follow the calls in order. `first` may
// not install the screen view integration but takes the lifecycle one, so `second` gets the
// reverse until `first` is closed.
TEST_F(FacadeIntegrationsTest, IntegrationsInstallOnceSkipWithoutSwizzlingAndAttachToOneSdkAtATime) {
    auto withIntegrations = [&](const std::string& token, bool swizzling) {
        auto config = makeConfig(token);
        config->debug = true;
        config->captureApplicationLifecycleEvents = true;
        config->captureScreenViews = true;
        config->enableSwizzling = swizzling;
        return DideDorSDK::with(config, apiFactory());
    };
    ::testing::internal::CaptureStderr();
    auto first = withIntegrations("first-project", false);
    first->installIntegrations();
    auto second = withIntegrations("second-project", true);
    // Closing gives the lifecycle integration back, which is why the later `installIntegrations()`
    // of `second` can install both. No "uninstalled" line for it is expected, because the debug
    // lines are already off, and the next call has to turn them on again.
    first->close();  // also switches the debug lines off
    second->debug(true);
    // Prints a single line, since `second` holds just the screen view integration at this point.
    second->uninstallIntegrations();
    second->installIntegrations();
    second->close();
    EXPECT_EQ(
        integrationLines(::testing::internal::GetCapturedStderr()),
        (std::vector<std::string>{
            "[DideDor] Integration DideDorScreenViewIntegration skipped. Integration requires swizzling but "
            "enableSwizzling is disabled in config",
            "[DideDor] Integration DideDorAppLifeCycleIntegration installed",
            "[DideDor] Integrations already installed. Call uninstallIntegrations() first.",
            "[DideDor] Integration DideDorScreenViewIntegration installed",
            "[DideDor] Integration DideDorAppLifeCycleIntegration skipped: Already installed to another "
            "DideDorSDK instance",
            "[DideDor] Integration DideDorScreenViewIntegration uninstalled",
            "[DideDor] Integration DideDorScreenViewIntegration installed",
            "[DideDor] Integration DideDorAppLifeCycleIntegration installed",
        }));
}

TEST_F(FacadeIntegrationsTest, OptingOutUninstallsOnceAndARestartStaysOptedOutWithoutIntegrations) {
    auto withLifecycle = [&] {
        auto config = makeConfig();
        config->debug = true;
        config->captureApplicationLifecycleEvents = true;
        return DideDorSDK::with(config, apiFactory());
    };
    // Set up before standard error is captured, so the first "installed" line isn't part of the
    // expected list.
    auto sdk = withLifecycle();
    ::testing::internal::CaptureStderr();
    sdk->optOut();
    // Repeating the state the SDK is already in prints nothing: the five calls up to `close()`
    // give three lines, uninstalled, installed and uninstalled.
    sdk->optOut();
    sdk->optIn();
    sdk->optIn();
    sdk->optOut();
    sdk->close();
    EXPECT_TRUE(sdk->isOptOut()) << "not set up";

    // The new instance uses the same token and finds the stored opt-out. Its set-up installs
    // nothing, so the fourth and last line comes from `optIn()` further down.
    auto restarted = withLifecycle();
    EXPECT_TRUE(restarted->isOptOut());
    recordCaptures(*restarted);
    restarted->screen("HomeView");
    restarted->captureDeepLink(std::string("vivurevavo://open"));
    EXPECT_TRUE(captured.values().empty());
    restarted->optIn();
    restarted->close();
    const std::string lifecycle = "[DideDor] Integration DideDorAppLifeCycleIntegration ";
    EXPECT_EQ(integrationLines(::testing::internal::GetCapturedStderr()),
              (std::vector<std::string>{lifecycle + "uninstalled", lifecycle + "installed",
                                        lifecycle + "uninstalled", lifecycle + "installed"}));
}

TEST_F(FacadeIntegrationsTest, AReleasedSdkLeavesItsIntegrationsFreeForTheNext) {
    // The instance is released without `close()`, so its destruction alone has to free the
    // integrations. Otherwise `next` would find them taken and the view reported below would not
    // reach it.
    DideDorSDK::with(configWithIntegrations(), apiFactory()).reset();
    auto next = DideDorSDK::with(configWithIntegrations(), apiFactory());
    recordCaptures(*next);
    ApplicationScreenViewPublisher::processWide().reportViewAppeared("UIHostingController<HomeView>");
    const auto events = sent(*next);
    ASSERT_FALSE(events.empty());
    // Lifecycle capture is on as well and may put events of its own in front, so only the last
    // event is checked.
    EXPECT_EQ(events.back()["properties"]["$screen_name"], "HomeView");
}

TEST_F(FacadeIntegrationsTest, EndSessionEndsTheSessionUnlessAWrapperManagesSessions) {
    auto sdk = DideDorSDK::with(makeConfig(), apiFactory());
    const auto first = sdk->getSessionId();
    ASSERT_TRUE(first);

    // The library name is process-wide, so it is put back straight after the call and before any
    // check. While the React Native name is set, `endSession()` leaves the session as it is.
    setLibraryName(std::string(kReactNativeLibraryName));
    sdk->endSession();
    setLibraryName(std::string(kLibraryName));
    EXPECT_EQ(sdk->getSessionId(), first);

    sdk->endSession();
    // An ended session isn't replaced by itself: there is no id until `startSession()` makes a new
    // one.
    EXPECT_EQ(sdk->getSessionId(), std::nullopt);
    sdk->startSession();
    const auto next = sdk->getSessionId();
    ASSERT_TRUE(next);
    EXPECT_NE(next, first);
}

// The host reports activation changes and views on threads of its own while the integrations are
// uninstalled, installed again and the instance closed and set up (run under tsan): the handlers
// reach only a live SDK and nothing waits on anything else.
TEST_F(FacadeIntegrationsTest, LifecycleAndViewReportsRacingOptOutOptInCloseAndSetUpAreSafe) {
    auto sdk = DideDorSDK::with(configWithIntegrations(), apiFactory());
    std::atomic<bool> done{false};
    std::thread lifecycle([&] {
        auto& publisher = ApplicationLifecyclePublisher::shared();
        while (!done) {
            publisher.appDidBecomeActive();
            publisher.appDidEnterBackground();
        }
    });
    std::thread views([&] {
        while (!done) {
            ApplicationScreenViewPublisher::processWide().reportViewAppeared("UIHostingController<HomeView>");
        }
    });
    for (int cycle = 0; cycle < 20; ++cycle) {
        sdk->optOut();
        sdk->optIn();
        sdk->close();
        // The same instance is set up again, so the two threads keep reporting while it is closed,
        // half set up and live.
        sdk->setup(configWithIntegrations(), apiFactory());
    }
    // Must come before the joins, as both threads loop until they see it.
    done = true;
    lifecycle.join();
    views.join();
    // An instance that isn't set up reports itself as opted out, so `false` shows both that the
    // last set-up took effect and that the last `optIn()` was kept.
    EXPECT_FALSE(sdk->isOptOut());
}

// Each launch is its own process: it reports launch, two activations, a resignation, an activation
// and a resignation, and exits once the double has every event, destroying the shared SDK with its
// integrations still installed (a clean exit is part of the check).
TEST_F(FacadeIntegrationsTest, LaunchesReportInstallUpdateOpenAndBackgroundOncePerChange) {
    // The double keeps the events of all launches, so this counts those already checked and each
    // launch looks only at what came after them.
    size_t seen = 0;
    auto launch = [&](const std::string& version, const std::string& build) {
        Child child({"lifecycle", server.baseUrl(), version, build}, true);
        // Waiting for the exit comes before reading the events. A launch that fails to deliver or
        // to shut down cleanly shows up here as a non-zero exit code.
        EXPECT_EQ(child.wait(), 0) << version << " " << build << " did not deliver its events";
        const auto events = server.control().analytics().batchEvents();
        std::vector<json> launched;
        for (size_t index = seen; index < events.size(); ++index) {
            launched.push_back(
                {{"event", events[index]["event"]},
                 {"properties", only(events[index]["properties"], {"from_background", "version", "build",
                                                                   "previous_version", "previous_build"})}});
        }
        seen = events.size();
        return launched;
    };
    auto event = [](const char* name, json properties = json::object()) {
        return json{{"event", name}, {"properties", std::move(properties)}};
    };
    const json backgrounded = event("Application Backgrounded");
    const json reopened = event("Application Opened", {{"from_background", true}});
    auto opened = [&](json versionAndBuild) {
        versionAndBuild["from_background"] = false;
        return event("Application Opened", std::move(versionAndBuild));
    };
    // The events expected of one launch. `first` is the install or update event, or null when the
    // version hasn't changed. Of the two activations at the start only one counts, so the list
    // goes on with opened, backgrounded, opened from background, backgrounded.
    auto afterOpening = [&](json first, json versionAndBuild) {
        std::vector<json> events;
        if (!first.is_null()) {
            events.push_back(std::move(first));
        }
        for (json next : {opened(std::move(versionAndBuild)), backgrounded, reopened, backgrounded}) {
            events.push_back(std::move(next));
        }
        return events;
    };

    // The build is handed over as the text "41" but expected as the number 41.
    EXPECT_EQ(launch("1.0", "41"),
              afterOpening(event("Application Installed", {{"version", "1.0"}, {"build", 41}}),
                           {{"version", "1.0"}, {"build", 41}}));
    // The previous version and build were remembered from the launch before, which was another
    // process.
    EXPECT_EQ(
        launch("1.1", "42"),
        afterOpening(
            event("Application Updated",
                  {{"previous_version", "1.0"}, {"previous_build", 41}, {"version", "1.1"}, {"build", 42}}),
            {{"version", "1.1"}, {"build", 42}}));
    EXPECT_EQ(launch("1.1", "42"), afterOpening(nullptr, {{"version", "1.1"}, {"build", 42}}));
    // An app that stops reporting its build is judged by its version, and told about only once.
    EXPECT_EQ(launch("1.2", ""),
              afterOpening(event("Application Updated",
                                 {{"previous_version", "1.1"}, {"previous_build", 42}, {"version", "1.2"}}),
                           {{"version", "1.2"}}));
    // The version without a build was stored by the launch before, so the same pair is no longer a
    // change and the launch starts with "Application Opened".
    EXPECT_EQ(launch("1.2", ""), afterOpening(nullptr, {{"version", "1.2"}}));
}

}  // namespace
}  // namespace didedor::testing
