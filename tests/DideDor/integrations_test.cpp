// Which capture integrations a configuration asks for, and the one-SDK-at-a-time install mark.
#include <gtest/gtest.h>

#include "DideDor/integrations/capture_integrations.h"
#include "DideDor/transport/config.h"

namespace didedor {
namespace {

template <typename T>
bool isA(const std::shared_ptr<DideDorIntegration>& integration) {
    return std::dynamic_pointer_cast<T>(integration) != nullptr;
}

// Distinct stand-ins for two SDK instances: only their identity matters to the install mark.
std::shared_ptr<DideDorSDK> sdkStandIn(const std::shared_ptr<int>& owner) {
    return std::shared_ptr<DideDorSDK>(owner, reinterpret_cast<DideDorSDK*>(owner.get()));
}

TEST(IntegrationsTest, TheOptionsSelectErrorTrackingScreenViewsAndLifecycleInThatOrder) {
    DideDorConfig config("token");
    config.errorTrackingConfig->autoCapture = true;
    const auto all = config.getIntegrations();
    ASSERT_EQ(all.size(), 3u);
    EXPECT_TRUE(isA<DideDorErrorTrackingAutoCaptureIntegration>(all[0]));
    EXPECT_TRUE(isA<DideDorScreenViewIntegration>(all[1]));
    EXPECT_TRUE(isA<DideDorAppLifeCycleIntegration>(all[2]));
    EXPECT_TRUE(all[1]->requiresSwizzling());
    EXPECT_NE(config.getIntegrations()[0], all[0]);

    config.errorTrackingConfig->autoCapture = false;
    config.captureScreenViews = false;
    config.captureApplicationLifecycleEvents = false;
    EXPECT_TRUE(config.getIntegrations().empty());
}

TEST(IntegrationsTest, AnIntegrationTypeIsInstalledIntoOneSdkAtATime) {
    const auto firstOwner = std::make_shared<int>(1);
    const auto secondOwner = std::make_shared<int>(2);
    DideDorScreenViewIntegration first;
    DideDorScreenViewIntegration second;

    EXPECT_FALSE(first.install(sdkStandIn(firstOwner)));
    EXPECT_EQ(second.install(sdkStandIn(secondOwner)), DideDorIntegrationInstallFailure::alreadyInstalled);
    DideDorAppLifeCycleIntegration lifecycle;
    EXPECT_FALSE(lifecycle.install(sdkStandIn(secondOwner)));  // another type

    first.uninstall(sdkStandIn(secondOwner));  // not the one it is attached to
    EXPECT_TRUE(second.install(sdkStandIn(secondOwner)));
    first.uninstall(sdkStandIn(firstOwner));
    EXPECT_FALSE(second.install(sdkStandIn(secondOwner)));
    second.uninstall(sdkStandIn(secondOwner));
    // The marks are process-wide: leave none behind for a repeated run.
    lifecycle.uninstall(sdkStandIn(secondOwner));
    EXPECT_EQ(description(DideDorIntegrationInstallFailure::alreadyInstalled),
              "Already installed to another DideDorSDK instance");
}

TEST(IntegrationsTest, AnIntegrationWhoseSdkIsGoneCanBeUninstalledAndInstalledAgain) {
    auto goneOwner = std::make_shared<int>(1);
    const auto nextOwner = std::make_shared<int>(2);
    DideDorAppLifeCycleIntegration orphan;
    ASSERT_FALSE(orphan.install(sdkStandIn(goneOwner)));
    goneOwner.reset();

    orphan.uninstall(sdkStandIn(nextOwner));
    DideDorAppLifeCycleIntegration next;
    EXPECT_FALSE(next.install(sdkStandIn(nextOwner)));
    next.uninstall(sdkStandIn(nextOwner));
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
