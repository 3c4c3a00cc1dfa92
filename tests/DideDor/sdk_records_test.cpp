// The rage-click detector's starting state, the screen-view publisher and the replay records.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "DideDor/integrations/rage_click_detector.h"
#include "DideDor/integrations/replay_records.h"
#include "DideDor/integrations/screen_view_publisher.h"

namespace didedor {
namespace {

TEST(RageClickDetectorTest, StartsWithNoTapsAndTheConfiguredThresholds) {
    const RageClickDetector byDefault{DideDorRageClickConfig{}};
    EXPECT_TRUE(byDefault.clicks().empty());
    EXPECT_EQ(byDefault.thresholdPoints(), 30.0);
    EXPECT_EQ(byDefault.timeoutInterval(), 1.0);
    EXPECT_EQ(byDefault.minimumTapCount(), 3);

    // Each value differs from its default, so a constructor that ignored the configuration would
    // fail here. The comparisons are exact, so the fractions must come back unrounded.
    DideDorRageClickConfig strict;
    strict.thresholdPoints = 12.5;
    strict.timeoutInterval = 0.4;
    strict.minimumTapCount = 5;
    const RageClickDetector tuned{strict};
    EXPECT_EQ(tuned.thresholdPoints(), 12.5);
    EXPECT_EQ(tuned.timeoutInterval(), 0.4);
    EXPECT_EQ(tuned.minimumTapCount(), 5);
}

TEST(ScreenViewPublisherTest, ViewsReachOnlyTheHandlerInstalledLast) {
    ApplicationScreenViewPublisher& publisher = ApplicationScreenViewPublisher::processWide();
    EXPECT_EQ(&publisher, &ApplicationScreenViewPublisher::processWide());
    EXPECT_FALSE(publisher.hasSwizzled());

    std::vector<std::string> first;
    std::vector<std::string> second;
    publisher.setAutoCaptureHandler([&](const std::string& name) { first.push_back(name); });
    publisher.reportViewAppeared("HomeView");
    publisher.setAutoCaptureHandler([&](const std::string& name) { second.push_back(name); });
    publisher.reportViewAppeared("SettingsView");
    // An empty handler uninstalls the last one, so "Ignored" reaches neither vector. The publisher
    // belongs to the whole process and outlives this test, so lambdas that refer to these locals
    // must not stay installed after it returns.
    publisher.setAutoCaptureHandler({});
    publisher.reportViewAppeared("Ignored");
    EXPECT_EQ(first, std::vector<std::string>{"HomeView"});
    EXPECT_EQ(second, std::vector<std::string>{"SettingsView"});
}

// A handler may replace itself while it runs: it is called outside the lock.
TEST(ScreenViewPublisherTest, AHandlerMayReplaceItselfAndReportsRaceWithInstallsSafely) {
    ApplicationScreenViewPublisher& publisher = ApplicationScreenViewPublisher::processWide();
    std::atomic<int> reported = 0;
    // The first report to reach this handler swaps in another while this one is still running,
    // which would deadlock if the publisher held a plain mutex during the call. The inner lambda
    // refers to the test's own counter, not to a copy inside the outer lambda, so it stays valid
    // once the outer one is gone.
    publisher.setAutoCaptureHandler([&](const std::string&) {
        ++reported;
        publisher.setAutoCaptureHandler([&](const std::string&) { ++reported; });
    });
    std::thread reporter([&] {
        for (int i = 0; i < 200; ++i) {
            publisher.reportViewAppeared("HomeView");
        }
    });
    for (int i = 0; i < 200; ++i) {
        publisher.setAutoCaptureHandler([&](const std::string&) { ++reported; });
    }
    reporter.join();
    // Whichever handler a report finds, that handler adds exactly one. The 200 reports therefore
    // give 200 however the installs interleave, and a lost or doubled call would show.
    EXPECT_EQ(reported.load(), 200);
    publisher.setAutoCaptureHandler({});
}

TEST(ScreenViewPublisherTest, SentScreensAreAnnouncedToSubscribers) {
    std::vector<std::string> announced;
    // The token is declared after the vector and so is destroyed before it.
    const auto token = ApplicationScreenViewPublisher::processWide().onScreenView().subscribe(
        [&](const std::string& name) { announced.push_back(name); });
    ApplicationScreenViewPublisher::processWide().onScreenView().invoke("HomeView");
    EXPECT_EQ(announced, std::vector<std::string>{"HomeView"});
}

// A wireframe owns its subtree: a copy is a separate tree, and changing it leaves the original.
TEST(ReplayRecordsTest, AWireframeCopiesItsChildrenAndStyleWithIt) {
    RRWireframe root{.id = 1, .width = 400, .height = 300};
    root.style = RRStyle{.backgroundColor = "#fff", .paddingTop = 8};
    // The tree is root 1 with children 2 and 3, and 4 below 3.
    root.childWireframes = std::vector<RRWireframe>{
        {.id = 2, .posX = 10, .type = "input", .value = nlohmann::json{{"text", "hi"}}, .parentId = 1},
        {.id = 3, .childWireframes = std::vector<RRWireframe>{{.id = 4, .options = {{"a", "b"}}}}}};

    RRWireframe copy = root;
    EXPECT_EQ(copy, root);
    (*(*copy.childWireframes)[1].childWireframes)[0].options->push_back("c");
    // The two edits are made at different depths, the options of grandchild 4 and the style of the
    // root. Sharing at either level would show in the original, which must still have two options
    // and a padding of 8.
    copy.style->paddingTop = 9;
    EXPECT_NE(copy, root);
    EXPECT_EQ((*(*root.childWireframes)[1].childWireframes)[0].options->size(), 2u);
    EXPECT_EQ(root.style->paddingTop, 8);
    EXPECT_EQ((*root.childWireframes)[0].value, (nlohmann::json{{"text", "hi"}}));

    const ViewTreeSnapshotStatus status{.sentFullSnapshot = true, .lastImageHash = 42};
    // Fields not named in the initialiser start as false or empty.
    EXPECT_FALSE(status.sentMetaEvent || status.keyboardVisible || status.lastSnapshot);
    EXPECT_EQ(status.lastImageHash, 42);
}

}  // namespace
}  // namespace didedor
