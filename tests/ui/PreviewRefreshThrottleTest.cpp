#include "tests/ui/ManualUiClock.h"
#include "ui/panels/PreviewRefreshThrottle.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <set>
#include <vector>

namespace tavlen {
namespace {

using namespace std::chrono_literals;

struct ThrottleFixture : ::testing::Test {
    ManualUiClock clock;
    QStringList shown;
    PreviewRefreshThrottle throttle{clock, [this](const QString& text) { shown << text; }};
    QString whole;

    void piece(const QString& text) {
        whole += text;
        throttle.offer(whole, text);
    }
};

TEST_F(ThrottleFixture, FirstPieceWithin33msIsHeldAndShownByTheTrailingRefresh) {
    throttle.restart();
    clock.advance(10ms);
    piece("Hel");
    EXPECT_TRUE(shown.isEmpty());
    clock.advance(32ms);
    EXPECT_TRUE(shown.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(shown, QStringList{"Hel"});
}

TEST_F(ThrottleFixture, StalledStreamShowsItsTailWithin33ms) {
    throttle.restart();
    clock.advance(40ms);
    piece("One ");  // 40 ms after start: shown at once
    clock.advance(5ms);
    piece("two ");  // held back
    clock.advance(5ms);
    piece("three");  // held back; then the stream stalls
    EXPECT_EQ(shown, QStringList{"One "});
    clock.advance(33ms);
    EXPECT_EQ(shown, (QStringList{"One ", "One two three"}));
    clock.advance(1000ms);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(ThrottleFixture, LineFeedRefreshesAtOnceEvenRightAfterARefresh) {
    throttle.restart();
    clock.advance(34ms);
    piece("a");
    clock.advance(1ms);
    piece("b\n");
    EXPECT_EQ(shown, (QStringList{"a", "ab\n"}));
    EXPECT_FALSE(throttle.holdsBackText());
}

TEST_F(ThrottleFixture, TenMillisecondStreamRefreshesAboutEvery33ms) {
    throttle.restart();
    for (int i = 0; i < 100; ++i) {  // one second of pieces
        clock.advance(10ms);
        piece("x");
    }
    EXPECT_GE(shown.size(), 24);
    EXPECT_LE(shown.size(), 31);
    clock.advance(33ms);
    EXPECT_EQ(shown.last().size(), 100) << "the tail is shown after the stream ends";
}

TEST_F(ThrottleFixture, StopDropsHeldBackText) {
    throttle.restart();
    piece("held");
    throttle.stop();
    clock.advance(100ms);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ThrottleFixture, NeverLeavesArrivedTextUnshownLongerThanTheInterval) {
    throttle.restart();
    const std::set<int> arrivalsAt{3, 10, 41, 43, 88, 89, 90, 123, 135, 155, 156, 157, 158, 200};
    std::vector<std::pair<UiClock::Duration, qsizetype>> arrivals;
    for (int ms = 1; ms <= 300; ++ms) {
        clock.advance(1ms);
        if (arrivalsAt.contains(ms)) {
            piece("w");
            arrivals.emplace_back(clock.now(), whole.size());
        }
        for (const auto& [at, length] : arrivals) {
            if (clock.now() - at >= PreviewRefreshThrottle::interval) {
                ASSERT_FALSE(shown.isEmpty());
                ASSERT_GE(shown.last().size(), length)
                    << "text that came at " << at.count() << " ms still hidden";
            }
        }
    }
}

}  // namespace
}  // namespace tavlen
