/*
 * Runs a streaming text view on a clock that moves only when a test advances it, so scrolling and
 * blinking are checked at exact moments without real waiting. Each test builds its own Stream,
 * sets a text, advances the clock and reads back the scroll bar or the caret. Reduced motion is a
 * process-wide setting, so the test that turns it on also turns it off.
 */
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/panels/StreamingText.h"

#include <gtest/gtest.h>

#include <QScrollBar>
#include <QWidget>

namespace tavlen {
namespace {

using namespace std::chrono_literals;

QString lines(int count) {
    QStringList out;
    for (int i = 1; i <= count; ++i) {
        out << QStringLiteral("Line %1 of the rewritten text").arg(i);
    }
    return out.join('\n');
}

// The clock is declared before the host, so it is constructed first and destroyed after it.
struct Stream {
    Stream() : text(new StreamingText(RewriteTone::casual, 0, 160, &host, clock)) {
        host.resize(300, 200);
        text->setFixedWidth(300);
        host.show();
    }
    ManualUiClock clock;
    QWidget host;
    StreamingText* text;
};

TEST(StreamingText, FollowsTheEndOnlyWhenTheCharacterCountChanges) {
    Stream stream;
    stream.text->setText(lines(30));  // the first value never scrolls
    stream.clock.advance(500ms);
    QScrollBar* bar = stream.text->verticalScrollBar();
    EXPECT_LE(stream.text->height(), 160);
    EXPECT_GT(bar->maximum(), 0) << "taller than 160 points: it scrolls";
    EXPECT_LE(bar->width(), 10) << "with the slim themed bar";
    EXPECT_EQ(bar->value(), 0);

    // One more character than before, so this update must scroll.
    stream.text->setText(lines(30) + "!");
    // Half of the 120 ms ease: the bar has to be strictly between its two ends here, and at its
    // maximum after the other 60 ms.
    stream.clock.advance(60ms);
    EXPECT_GT(bar->value(), 0);
    EXPECT_LT(bar->value(), bar->maximum()) << "eased over 0.12 s";
    stream.clock.advance(60ms);
    EXPECT_EQ(bar->value(), bar->maximum());

    bar->setValue(0);
    QString replaced = lines(30) + "?";  // same count, one character replaced
    stream.text->setText(replaced);
    stream.clock.advance(200ms);
    EXPECT_EQ(bar->value(), 0);
    EXPECT_EQ(stream.text->toPlainText(), replaced);
}

TEST(StreamingText, CaretBlinksEveryHalfPeriodAndIsSteadyWithReducedMotion) {
    Stream stream;
    stream.text->setText("Hello");
    EXPECT_DOUBLE_EQ(stream.text->caretOpacity(), 1.0);
    stream.clock.advance(550ms);
    EXPECT_DOUBLE_EQ(stream.text->caretOpacity(), 0.0);
    // The fade is gradual: 0 at 550 ms, about 0.5 at 825 ms and 1 again at 1100 ms.
    stream.clock.advance(275ms);
    EXPECT_NEAR(stream.text->caretOpacity(), 0.5, 0.01);
    stream.clock.advance(275ms);
    EXPECT_DOUBLE_EQ(stream.text->caretOpacity(), 1.0);
    EXPECT_EQ(stream.text->caretRect().size(), QSizeF(2, 14));
    EXPECT_GT(stream.text->caretRect().left(), 280) << "at the trailing edge";

    ThemeAppearance::instance().setReduceMotion(true);
    stream.clock.advance(550ms);
    EXPECT_DOUBLE_EQ(stream.text->caretOpacity(), 1.0);
    EXPECT_EQ(stream.clock.pendingCount(), 0u) << "nothing keeps repainting a steady caret";
    ThemeAppearance::instance().setReduceMotion(false);
    EXPECT_GT(stream.clock.pendingCount(), 0u) << "blinking again";
}

}  // namespace
}  // namespace tavlen
