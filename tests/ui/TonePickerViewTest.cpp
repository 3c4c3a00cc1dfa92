/*
 * Sends key, hover and click events to the tone picker and checks which row is highlighted, which
 * tones are picked, how often it cancels and which keys it leaves to its host. Each Picker brings
 * its own manual clock, a host that records the keys passed on, and callbacks that store what the
 * view reports. The view comes up with an animation on that clock, so the last test advances the
 * clock to finish it. Reduced motion is process-wide and has to be switched off again after use.
 */
#include "tests/ui/KeyRecorder.h"
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/PanelCard.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/panels/TonePickerView.h"
#include "ui/panels/ToneRow.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QTest>

#include <optional>

namespace tavlen {
namespace {

using Tone = RewriteTone;
// Rows count from 0 but the digit keys from 1, so "2" picks casual at index 1.
const QList<Tone> threeTones{Tone::polish, Tone::casual, Tone::concise};

struct Picker {
    // The view is created in the body, when the members its callbacks write to are already
    // constructed. Those callbacks capture this, so a Picker has to stay where it was built while
    // its view is in use.
    explicit Picker(QList<Tone> tones, int initialHighlight = 0) {
        view = new TonePickerView(
            tones, [this](Tone tone) { selected.push_back(tone); }, [this] { ++cancels; }, initialHighlight,
            &host, clock);
        host.show();
    }
    ManualUiClock clock;
    KeyRecorder host;
    TonePickerView* view;
    std::vector<Tone> selected;
    int cancels = 0;
};

// One row of the key table: the starting state, the keys to send and everything expected
// afterwards. The cancel count comes last with a default of 0, so only a row that expects a cancel
// has to state it.
struct KeyCase {
    const char* name;
    QList<Tone> tones;
    int initialHighlight;
    QList<std::pair<Qt::Key, QString>> keys;  // key and the characters it produced
    std::vector<Tone> selected;
    int highlighted;
    QList<int> passedOn;
    int cancels = 0;
};

// The text stays empty for keys that produce no characters; digit rows pass it as well as the key
// code.
std::pair<Qt::Key, QString> key(Qt::Key k, const char* text = "") {
    return {k, QString::fromLatin1(text)};
}

// Picking by digit leaves the highlight alone: "2" selects casual while the highlight stays at 0.
// Picking with return follows it: starting at 1, down moves to 2 and return then selects concise.
TEST(TonePickerView, KeyTable) {
    const std::vector<KeyCase> cases{
        {"down moves", threeTones, 0, {key(Qt::Key_Down)}, {}, 1, {}},
        {"down wraps to the first", threeTones, 2, {key(Qt::Key_Down)}, {}, 0, {}},
        {"up wraps to the last", threeTones, 0, {key(Qt::Key_Up)}, {}, 2, {}},
        {"one tone stays put", {Tone::casual}, 0, {key(Qt::Key_Up), key(Qt::Key_Down)}, {}, 0, {}},
        {"return picks the highlighted",
         threeTones,
         1,
         {key(Qt::Key_Down), key(Qt::Key_Return)},
         {Tone::concise},
         2,
         {}},
        {"digit picks its row", threeTones, 0, {key(Qt::Key_2, "2")}, {Tone::casual}, 0, {}},
        {"digit n picks the last", threeTones, 0, {key(Qt::Key_3, "3")}, {Tone::concise}, 0, {}},
        {"digit out of range is passed on", threeTones, 0, {key(Qt::Key_4, "4")}, {}, 0, {Qt::Key_4}},
        {"zero is passed on", threeTones, 0, {key(Qt::Key_0, "0")}, {}, 0, {Qt::Key_0}},
        {"a letter is passed on", threeTones, 0, {key(Qt::Key_A, "a")}, {}, 0, {Qt::Key_A}},
        {"a key without characters is passed on", threeTones, 0, {key(Qt::Key_F5)}, {}, 0, {Qt::Key_F5}},
        {"escape cancels", threeTones, 0, {key(Qt::Key_Escape)}, {}, 0, {}, 1},
        {"negative initial highlight starts at the first",
         threeTones,
         -1,
         {key(Qt::Key_Return)},
         {Tone::polish},
         0,
         {}},
        {"initial highlight past the end starts at the first",
         threeTones,
         3,
         {key(Qt::Key_Return)},
         {Tone::polish},
         0,
         {}},
        {"initial highlight is honoured", threeTones, 2, {key(Qt::Key_Return)}, {Tone::concise}, 2, {}},
    };
    for (const KeyCase& c : cases) {
        SCOPED_TRACE(c.name);
        // A new picker for each case, so highlights, picks and passed-on keys do not carry over to
        // the next.
        Picker picker(c.tones, c.initialHighlight);
        for (const auto& [k, text] : c.keys) {
            QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier, text);
            // Delivered synchronously, so the results can be read right after the loop. Qt offers
            // a key event that a widget ignores to its parent, which is how an unhandled key can
            // reach the recorder.
            QApplication::sendEvent(picker.view, &press);
        }
        EXPECT_EQ(picker.selected, c.selected);
        EXPECT_EQ(picker.view->highlighted(), c.highlighted);
        EXPECT_EQ(picker.host.passedOn, c.passedOn);
        EXPECT_EQ(picker.cancels, c.cancels);
    }
}

TEST(TonePickerView, ReturnCountsAsHandledAndRepeatedArrowsKeepMoving) {
    Picker picker(threeTones);
    // The last argument marks the event as an auto-repeat, as sent while a key is held down.
    // Sending it twice moves the highlight from 0 to 1 to 2.
    QKeyEvent repeat(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier, QString(), true);
    QApplication::sendEvent(picker.view, &repeat);
    QApplication::sendEvent(picker.view, &repeat);
    EXPECT_EQ(picker.view->highlighted(), 2);
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(picker.view, &enter);
    // An accepted event stops at the picker instead of travelling on to the parent widget.
    EXPECT_TRUE(enter.isAccepted());
}

TEST(TonePickerView, HoverHighlightsAndClickSelectsThatRow) {
    Picker picker(threeTones);
    ToneRow* last = picker.view->rows().at(2);
    QTest::mouseMove(last, last->rect().center());
    // The enter event is sent by hand, so the hover does not depend on how the platform reports
    // the pointer.
    QEnterEvent enter(last->rect().center(), last->mapToGlobal(last->rect().center()),
                      last->mapToGlobal(last->rect().center()));
    QApplication::sendEvent(last, &enter);
    EXPECT_EQ(picker.view->highlighted(), 2);
    EXPECT_TRUE(last->isHighlighted());
    QTest::mouseMove(picker.view, QPoint(1, 1));  // leaving keeps the last hovered row
    EXPECT_EQ(picker.view->highlighted(), 2);

    ToneRow* first = picker.view->rows().at(0);
    // Three pixels from the right edge, at half height. The highlight is still on the last row, so
    // getting polish shows that a click picks the row under it and not the highlighted one.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(first->width() - 3, first->height() / 2));
    EXPECT_EQ(picker.selected, std::vector<Tone>{Tone::polish}) << "a click on the padding still selects";
}

TEST(TonePickerView, RowsNameTheirToneAndReadAsSelectedWhenHighlighted) {
    Picker picker(threeTones, 1);
    ToneRow* polish = picker.view->rows().at(0);
    EXPECT_EQ(polish->accessibleName(), "Polish, Grammar, clarity & small improvements");
    EXPECT_EQ(polish->accessibleDescription(), "Press 1 to select");
    // Asks the accessibility interface, which is what a screen reader sees, instead of the row's
    // own highlight flag.
    auto selected = [&](int row) {
        return QAccessible::queryAccessibleInterface(picker.view->rows().at(row))->state().selected;
    };
    EXPECT_FALSE(selected(0));
    EXPECT_TRUE(selected(1));
    QKeyEvent up(QEvent::KeyPress, Qt::Key_Up, Qt::NoModifier);
    QApplication::sendEvent(picker.view, &up);
    EXPECT_TRUE(selected(0));
    EXPECT_FALSE(selected(1));
}

TEST(TonePickerView, Footer) {
    // The temporary Picker lives until the end of the full expression, so its view is still valid
    // while the text is compared. One tone gives "1", five give the range "1-5".
    EXPECT_EQ(Picker({Tone::casual}).view->footerText(),
              "1 to pick - up/down to move - return select - esc cancel");
    EXPECT_EQ(Picker(QList<Tone>(allRewriteTones.begin(), allRewriteTones.end())).view->footerText(),
              "1-5 to pick - up/down to move - return select - esc cancel");
}

TEST(TonePickerView, AppearsOnceAndAtOnceWithReducedMotion) {
    Picker animated(threeTones);
    // The clock has not moved yet, so the card must still be partly transparent.
    EXPECT_LT(animated.view->card()->appearOpacity(), 1.0);
    animated.clock.advance(std::chrono::milliseconds(200));
    EXPECT_DOUBLE_EQ(animated.view->card()->appearOpacity(), 1.0);
    EXPECT_DOUBLE_EQ(animated.view->card()->appearScale(), 1.0);

    // Set before the second picker is built, because that one must be fully opaque without any
    // clock advance.
    ThemeAppearance::instance().setReduceMotion(true);
    Picker still(threeTones);
    EXPECT_DOUBLE_EQ(still.view->card()->appearOpacity(), 1.0);
    ThemeAppearance::instance().setReduceMotion(false);
}

}  // namespace
}  // namespace tavlen
