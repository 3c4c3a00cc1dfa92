// Which capture integrations a configuration asks for, and the one-SDK-at-a-time install mark.
#include <gtest/gtest.h>

#include "DideDor/facade/didedor_sdk.h"
#include "DideDor/integrations/capture_integrations.h"
#include "DideDor/transport/config.h"

namespace didedor {
namespace {

// The cast gives null for a null pointer as well as for an object of another type, so a missing
// integration fails the check instead of crashing it.
template <typename T>
bool isA(const std::shared_ptr<DideDorIntegration>& integration) {
    return std::dynamic_pointer_cast<T>(integration) != nullptr;
}

TEST(IntegrationsTest, TheOptionsSelectErrorTrackingScreenViewsAndLifecycleInThatOrder) {
    DideDorConfig config("token");
    config.errorTrackingConfig->autoCapture = true;
    // Only error tracking is switched on by hand. The other two integrations come from options
    // left at their defaults, so a changed default shows up here as a size other than 3.
    const auto all = config.getIntegrations();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(isA<DideDorErrorTrackingAutoCaptureIntegration>(all[0]));
    EXPECT_TRUE(isA<DideDorScreenViewIntegration>(all[1]));
    EXPECT_TRUE(isA<DideDorAppLifeCycleIntegration>(all[2]));
    EXPECT_TRUE(all[1]->requiresSwizzling());
    // The comparison is between pointers: a second call must build new objects rather than hand
    // out the ones returned before.
    EXPECT_NE(config.getIntegrations()[0], all[0]);

    config.errorTrackingConfig->autoCapture = false;
    config.captureScreenViews = false;
    config.captureApplicationLifecycleEvents = false;
    EXPECT_TRUE(config.getIntegrations().empty());
}

TEST(IntegrationsTest, AnIntegrationTypeIsInstalledIntoOneSdkAtATime) {
    // SDK instances that were never set up: only their identity matters to the install mark.
    const auto firstOwner = std::make_shared<DideDorSDK>();
    const auto secondOwner = std::make_shared<DideDorSDK>();
    DideDorScreenViewIntegration first;
    DideDorScreenViewIntegration second;

    // A successful install returns an empty optional and a refused one returns the reason, so
    // EXPECT_FALSE here reads as "installed".
    EXPECT_FALSE(first.install(firstOwner));
    EXPECT_EQ(second.install(secondOwner), DideDorIntegrationInstallFailure::alreadyInstalled);
    const auto lifecycle = std::make_shared<DideDorAppLifeCycleIntegration>();
    EXPECT_FALSE(lifecycle->install(secondOwner));  // another type

    // An uninstall that names a different living SDK must leave the mark alone. The install on the
    // next line is still refused, and it succeeds only after firstOwner itself is named.
    first.uninstall(secondOwner);  // not the one it is attached to
    EXPECT_TRUE(second.install(secondOwner));
    first.uninstall(firstOwner);
    EXPECT_FALSE(second.install(secondOwner));
    second.uninstall(secondOwner);
    // The marks are process-wide: leave none behind for a repeated run.
    lifecycle->uninstall(secondOwner);
    EXPECT_EQ(description(DideDorIntegrationInstallFailure::alreadyInstalled),
              "Already installed to another DideDorSDK instance");
}

TEST(IntegrationsTest, AnIntegrationWhoseSdkIsGoneCanBeUninstalledAndInstalledAgain) {
    // Not const like nextOwner, because the test drops this reference below to leave the
    // integration without its SDK.
    auto goneOwner = std::make_shared<DideDorSDK>();
    const auto nextOwner = std::make_shared<DideDorSDK>();
    DideDorAppLifeCycleIntegration orphan;
    ASSERT_FALSE(orphan.install(goneOwner));
    goneOwner.reset();

    // Here too the SDK named is not the one installed into, but that one no longer exists, so the
    // uninstall does release the mark. Otherwise an orphaned integration would block its type for
    // the rest of the process.
    orphan.uninstall(nextOwner);
    DideDorAppLifeCycleIntegration next;
    EXPECT_FALSE(next.install(nextOwner));
    next.uninstall(nextOwner);
}

TEST(IntegrationsTest, RageClickAndSurveyHoldersStartWithTheirDefaults) {
    const DideDorRageClickConfig rageClicks;
    EXPECT_TRUE(rageClicks.enabled);
    EXPECT_EQ(rageClicks.thresholdPoints, 30.0);
    EXPECT_EQ(rageClicks.timeoutInterval, 1.0);
    EXPECT_EQ(rageClicks.minimumTapCount, 3);
    const DideDorConfig config("token");
    EXPECT_TRUE(
        std::dynamic_pointer_cast<DideDorSurveysDefaultDelegate>(config.surveysConfig->surveysDelegate));
    EXPECT_FALSE(config.surveysConfig->overrideDisplayLanguage);
}

}  // namespace
}  // namespace didedor
