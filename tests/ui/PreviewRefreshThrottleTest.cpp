/*
 * Checks when a PreviewRefreshThrottle lets streamed text reach the screen, using a clock the
 * tests move by hand. The fixture adds each piece to `whole` and offers it to the throttle, whose
 * callback records the full text so far and the time since the start. Refreshes run while the
 * clock is advanced, so a test calls start() first and then alternates between handing over pieces
 * and advancing time.
 */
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
    // Since the rewrite started.
    std::vector<UiClock::Duration> shownAt;
    UiClock::Duration started{};
    QString whole;
    // Declared last, so that the clock and the members its callback writes to are built before it
    // and destroyed after it.
    PreviewRefreshThrottle throttle{clock, [this] {
                                        shown << whole;
                                        shownAt.push_back(clock.now() - started);
                                    }};

    void start() {
        throttle.restart();
        started = clock.now();
    }

    void piece(const QString& text) {
        // Appended before the offer, so that whichever refresh follows already finds this piece in
        // `whole`.
        whole += text;
        throttle.offer(text);
    }

    // The event loop's next turn, with no time passing.
    void nextTurn() { clock.advance(0ms); }
};

TEST_F(ThrottleFixture, FirstPieceWithin33msShowsWhenThe33msFromTheStartRunOut) {
    start();
    clock.advance(19ms);
    piece("Hel");
    EXPECT_TRUE(shown.isEmpty());
    // 19 + 13 = 32 ms, one short of the interval; the next millisecond reaches 33.
    clock.advance(13ms);
    EXPECT_TRUE(shown.isEmpty());
    clock.advance(1ms);
    EXPECT_EQ(shown, QStringList{"Hel"});
    EXPECT_EQ(shownAt, std::vector<UiClock::Duration>{33ms});
}

TEST_F(ThrottleFixture, StalledStreamShowsItsTailWithin33ms) {
    start();
    clock.advance(40ms);
    piece("One ");  // 40 ms after start: shown at once
    nextTurn();
    clock.advance(5ms);
    piece("two ");  // held back
    clock.advance(5ms);
    piece("three");  // held back; then the stream stalls
    EXPECT_EQ(shown, QStringList{"One "});
    // The clock goes from 50 to 72 ms here; the refresh is due at 40 + 33 = 73 ms.
    clock.advance(22ms);
    EXPECT_EQ(shown, QStringList{"One "});
    clock.advance(1ms);  // 33 ms after the last refresh
    EXPECT_EQ(shown, (QStringList{"One ", "One two three"}));
    EXPECT_EQ(shownAt, (std::vector<UiClock::Duration>{40ms, 73ms}));
    clock.advance(1000ms);
    EXPECT_EQ(shown.size(), 2);
}

TEST_F(ThrottleFixture, LineFeedRefreshesAtOnceEvenRightAfterARefresh) {
    start();
    clock.advance(34ms);
    piece("a");
    nextTurn();
    clock.advance(1ms);
    piece("b\n");
    nextTurn();
    EXPECT_EQ(shown, (QStringList{"a", "ab\n"}));
    EXPECT_FALSE(throttle.holdsBackText());
}

// However many pieces the stream's reader hands over in a row, none is shown inside offer(): the
// refresh waits for the event loop, and then shows every piece that arrived before it.
TEST_F(ThrottleFixture, RefreshesOnlyFromTheEventLoopNeverInsideOffer) {
    start();
    clock.advance(100ms);
    for (const char* text : {"one\n", "two ", "three\n", "four"}) {
        piece(text);
        EXPECT_TRUE(shown.isEmpty()) << "a refresh ran inside offer()";
    }
    nextTurn();
    EXPECT_EQ(shown, QStringList{"one\ntwo three\nfour"});
    EXPECT_FALSE(throttle.holdsBackText());

    piece("five\n");
    EXPECT_EQ(shown.size(), 1);
    nextTurn();
    EXPECT_EQ(shown.last(), "one\ntwo three\nfourfive\n");
}

TEST_F(ThrottleFixture, TenMillisecondStreamRefreshesAboutEvery33ms) {
    start();
    for (int i = 0; i < 100; ++i) {  // one second of pieces
        clock.advance(10ms);
        piece("x");
    }
    // Over 1000 ms, a refresh each 33 ms gives about 30. One that waits for the next 10 ms step
    // comes each 40 ms, which gives 25. The bounds leave room for both.
    EXPECT_GE(shown.size(), 24);
    EXPECT_LE(shown.size(), 31);
    clock.advance(33ms);
    EXPECT_EQ(shown.last().size(), 100) << "the tail is shown after the stream ends";
}

TEST_F(ThrottleFixture, StopDropsHeldBackText) {
    start();
    piece("held");
    throttle.stop();
    clock.advance(100ms);
    EXPECT_TRUE(shown.isEmpty());
}

TEST_F(ThrottleFixture, NeverLeavesArrivedTextUnshownLongerThanTheIntervalNorRefreshesMoreOften) {
    start();
    const std::set<int> arrivalsAt{3, 10, 41, 43, 88, 89, 90, 123, 135, 155, 156, 157, 158, 200};
    std::vector<std::pair<UiClock::Duration, qsizetype>> arrivals;
    for (int ms = 1; ms <= 300; ++ms) {
        clock.advance(1ms);
        if (arrivalsAt.contains(ms)) {
            // No line feed here: one would refresh at once and break the spacing checked after the
            // loop.
            piece("w");
            // Keeps the length of the text up to this piece. Since `whole` only grows, a shown
            // text at least that long includes the piece.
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
    for (std::size_t i = 1; i < shownAt.size(); ++i) {
        EXPECT_GE(shownAt[i] - shownAt[i - 1], PreviewRefreshThrottle::interval)
            << "refreshes at " << shownAt[i - 1].count() << " and " << shownAt[i].count() << " ms";
    }
    // The first refresh is measured from the start, as it has no earlier one. The loop has already
    // asserted that there is one.
    EXPECT_GE(shownAt.front(), PreviewRefreshThrottle::interval);
}

}  // namespace
}  // namespace tavlen
