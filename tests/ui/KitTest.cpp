/*
 * Builds the kit's parts one at a time and checks what they report or draw: symbols, theme
 * colours, button looks, titles, geometry and work put off until a first paint. Button looks are
 * compared with the same theme tokens the buttons use, so both sides depend on the one shared
 * ThemeAppearance, and a test that switches it has to leave it light. Where work is queued, the
 * tests turn the event loop themselves, and when they do so is part of what is tested.
 */
#include "tests/ui/Eventually.h"
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/FirstPaint.h"
#include "ui/kit/LayoutContents.h"
#include "ui/kit/PressFeedback.h"
#include "ui/kit/SettingCard.h"
#include "ui/kit/Shimmer.h"
#include "ui/kit/ShortcutKeyCapsule.h"
#include "ui/kit/SymbolIcons.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ToneIconChip.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QPointer>
#include <QTest>
#include <QVBoxLayout>

namespace tavlen {
namespace {

using Variant = CTButtonStyle::Variant;
using Role = CTButtonStyle::Role;

// The destructor sets light, not the appearance found at the start, so scopes must follow one
// another and not be nested: the end of an inner one would leave the outer one in light.
struct AppearanceScope {
    explicit AppearanceScope(Appearance appearance) { ThemeAppearance::instance().setAppearance(appearance); }
    ~AppearanceScope() { ThemeAppearance::instance().setAppearance(Appearance::light); }
};

TEST(Kit, EverySymbolTheAppNamesHasAnIconThatRenders) {
    // Kept by hand and checked both ways: a name here without an icon fails the loop, and an icon
    // missing from the names fails the count at the end, so the two have to be changed together.
    QStringList names{// panels, HUD callers, the rewrite flow, the main window and settings
                      "wand.and.stars",
                      "xmark.circle.fill",
                      "xmark",
                      "exclamationmark.triangle.fill",
                      "arrow.up.right.square",
                      "arrow.up.right",
                      "checkmark",
                      "checkmark.circle.fill",
                      "checkmark.seal.fill",
                      "checkmark.shield.fill",
                      "questionmark",
                      "text.cursor",
                      "text.alignleft",
                      "bolt.fill",
                      "person.crop.circle.badge.exclamationmark",
                      "trash",
                      "doc.on.doc",
                      "clock",
                      "clock.arrow.circlepath",
                      "calendar.badge.clock",
                      "calendar",
                      "number",
                      "chart.bar",
                      "chevron.left",
                      "arrow.uturn.backward",
                      "arrow.triangle.2.circlepath",
                      "arrow.down.circle",
                      "sun.max",
                      "star.fill",
                      "gearshape",
                      "house",
                      "keyboard",
                      "creditcard",
                      "accessibility"};
    for (RewriteTone tone : allRewriteTones) {
        names << systemImage(tone);
    }
    names << toneLook(u"no-such-tone").systemImage;
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_TRUE(hasSymbol(name));
        const QImage image = symbolPixmap(name, Qt::red, 24, 1).toImage();
        ASSERT_FALSE(image.isNull());
        int inked = 0;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                inked += image.pixelColor(x, y).alpha() > 128 ? 1 : 0;
            }
        }
        EXPECT_GT(inked, 20) << "the icon draws something";
    }
    EXPECT_FALSE(hasSymbol("no.such.symbol"));
    EXPECT_TRUE(symbolPixmap("no.such.symbol", Qt::red, 24, 1).isNull());
    // A set, because a tone may share its symbol with the list above. The names were found in the
    // loop, so equal counts leave no room for an icon outside them.
    EXPECT_EQ(symbolNames().size(), QSet<QString>(names.begin(), names.end()).size())
        << "every icon shipped is one the app names";
}

TEST(Kit, FilledSymbolsCutTheirMarkOut) {
    const QImage image = symbolPixmap("checkmark.circle.fill", Qt::black, 48, 1).toImage();
    // In the 48-pixel image the centre is at 24, 24. The first point lies 22 pixels from it,
    // beyond the disc, and the second about 17, inside it; the third lies on the stroke of the
    // check.
    EXPECT_EQ(image.pixelColor(2, 24).alpha(), 0) << "outside the circle";
    EXPECT_GT(image.pixelColor(12, 12).alpha(), 200) << "the filled disc";
    EXPECT_LT(image.pixelColor(21, 30).alpha(), 60) << "the check is a cut-out";
}

TEST(Kit, TokensResolvePerAppearance) {
    struct Case {
        const char* name;
        // A reference, so the accessors must return objects that outlive the table.
        const DynamicColor& token;
        QColor light;
        QColor dark;
    };
    const std::vector<Case> cases{
        {"panelBackground", CTTheme::panelBackground(), QColor::fromRgbF(1, 1, 1),
         QColor::fromRgbF(.14f, .14f, .14f)},
        {"ink", CTTheme::ink(), QColor::fromRgbF(.08f, .08f, .08f), QColor::fromRgbF(.94f, .94f, .94f)},
        {"shimmerHighlight", CTTheme::shimmerHighlight(), QColor::fromRgbF(1, 1, 1, .45f),
         QColor::fromRgbF(1, 1, 1, .28f)},
        {"panelOutline", CTTheme::panelOutline(), QColor::fromRgbF(0, 0, 0, 1),
         QColor::fromRgbF(1, 1, 1, .24f)},
        {"hairline", CTTheme::hairline(), QColor::fromRgbF(0, 0, 0, .11f), QColor::fromRgbF(1, 1, 1, .14f)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        {
            // The inner block ends the light scope before the dark one begins. The dark one lasts
            // until the end of this pass and puts light back for the next token.
            AppearanceScope scope(Appearance::light);
            EXPECT_EQ(themed(c.token), c.light);
        }
        AppearanceScope scope(Appearance::dark);
        EXPECT_EQ(themed(c.token), c.dark);
    }
    EXPECT_EQ(&CTTheme::ink(), &CTTheme::ink()) << "one shared value per token";
}

TEST(Kit, ButtonLooksByVariantTintAndRole) {
    const QColor red = themed(CTTheme::danger());
    const QColor purple(0xAF, 0x52, 0xDE);
    struct Case {
        const char* name;
        CTButtonStyle style;
        QColor foreground;
        QColor background;
        QColor border;
    };
    // The role goes before the tint: a destructive primary given purple is red. An invalid
    // QColor() stands for a look without that fill or border.
    const std::vector<Case> cases{
        {"primary with the accent is ink",
         {Variant::primary, std::nullopt, Role::none},
         themed(CTTheme::inkContrast()),
         themed(CTTheme::ink()),
         QColor()},
        {"primary with another tint", {Variant::primary, purple, Role::none}, Qt::white, purple, QColor()},
        {"destructive primary is red",
         {Variant::primary, purple, Role::destructive},
         Qt::white,
         red,
         QColor()},
        {"secondary",
         {Variant::secondary, std::nullopt, Role::none},
         themed(CTTheme::primaryText()),
         themed(CTTheme::cardBackground()),
         themed(CTTheme::hairline())},
        {"destructive secondary",
         {Variant::secondary, std::nullopt, Role::destructive},
         red,
         themed(CTTheme::cardBackground()),
         withOpacity(red, 0.24)},
        {"subtle",
         {Variant::subtle, std::nullopt, Role::none},
         themed(CTTheme::accent()),
         QColor(),
         QColor()},
        {"destructive subtle", {Variant::subtle, std::nullopt, Role::destructive}, red, QColor(), QColor()},
        {"icon ignores tint and role",
         {Variant::icon, purple, Role::destructive},
         themed(CTTheme::tertiaryText()),
         QColor(),
         QColor()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CTButton* button = CTButton::withText(c.style, "Go");
        const CTButton::Look look = button->look();
        EXPECT_EQ(look.foreground, c.foreground);
        EXPECT_EQ(look.background, c.background);
        EXPECT_EQ(look.border, c.border);
        // The button has no parent to delete it. The checks above are EXPECTs, which go on after a
        // failure, so this line is still reached.
        delete button;
    }
}

TEST(Kit, PressedButtonsDarkenAndShrinkThenReturn) {
    ManualUiClock clock;
    CTButton* primary = CTButton::withText({Variant::primary, std::nullopt, Role::none}, "Go");
    primary->show();
    QTest::mousePress(primary, Qt::LeftButton, {}, QPoint(2, 2));  // on the padding
    EXPECT_TRUE(primary->isDown());
    // A pressed primary keeps its ink colour at 0.78 opacity, while the pressed secondary below
    // changes to another fill.
    EXPECT_EQ(primary->look().background, withOpacity(themed(CTTheme::ink()), 0.78));
    QTest::mouseRelease(primary, Qt::LeftButton, {}, QPoint(2, 2));
    EXPECT_EQ(primary->look().background, themed(CTTheme::ink()));
    delete primary;

    CTButton* secondary = CTButton::withText({Variant::secondary, std::nullopt, Role::none}, "Go");
    secondary->setDown(true);
    EXPECT_EQ(secondary->look().background, themed(CTTheme::strongFill()));
    delete secondary;
}

TEST(Kit, DisabledButtonsAreDrawnDimmed) {
    CTButton* save = CTButton::withText({Variant::primary, std::nullopt, Role::none}, "Save");
    const CTButton::Look enabled = save->look();
    save->setEnabled(false);
    EXPECT_EQ(save->look().background, withOpacity(enabled.background, 0.4));
    EXPECT_EQ(save->look().foreground, withOpacity(enabled.foreground, 0.4));
    EXPECT_EQ(save->palette().color(QPalette::WindowText), save->look().foreground) << "the label follows";
    save->setEnabled(true);
    // The dimming must follow the current state: were it applied to the stored colours, enabling
    // the button would leave them at 0.4.
    EXPECT_EQ(save->look().background, enabled.background);
    delete save;
}

// A part rebuilt twice in one turn: the first rows had their show queued when they joined the
// shown layout, and once removed they must not come up as windows of their own.
TEST(Kit, RemovedLayoutContentsNeverShowAsWindows) {
    QWidget shown;
    auto* layout = new QVBoxLayout(&shown);
    // The window has to be visible first: a widget added to the layout of a visible parent gets
    // its show queued, and that pending show is what the test is about.
    shown.show();
    QPointer<QWidget> row = new QWidget;
    layout->addWidget(row);
    removeLayoutContents(*layout);
    // Delivers the queued show. The deferred deletion is not carried out here, so the row is still
    // there to be asked; the QPointer would be null had it been deleted at once.
    QCoreApplication::processEvents();
    ASSERT_FALSE(row.isNull()) << "deleted later, not at once";
    EXPECT_FALSE(row->isVisible());
}

TEST(Kit, SettingCardTitlesAreCapitalisedWordByWord) {
    // Upper-case input is lowered except for the first letter of a word, and words without
    // letters, such as & and 30, stay as they are.
    const std::vector<std::pair<QString, QString>> cases{{"GENERAL", "General"},
                                                         {"enabled tones", "Enabled Tones"},
                                                         {"SUPPORT & LEGAL", "Support & Legal"},
                                                         {"LAST 30 DAYS", "Last 30 Days"},
                                                         {"get started", "Get Started"}};
    for (const auto& [given, shown] : cases) {
        SettingCard card(given, new QLabel("x"));
        EXPECT_EQ(card.shownTitle(), shown);
    }
    SettingCard untitled(std::nullopt, new QLabel("x"));
    EXPECT_TRUE(untitled.shownTitle().isEmpty());
}

TEST(Kit, ChipsCapsulesAndShimmerGeometry) {
    ToneIconChip chip(RewriteTone::casual, 30, false);
    // For a chip of size 30 the radius is 0.23 and the symbol 0.46 of the size.
    EXPECT_DOUBLE_EQ(chip.cornerRadius(), 6.9);
    EXPECT_DOUBLE_EQ(chip.symbolSize(), 13.8);
    EXPECT_DOUBLE_EQ(chip.backgroundOpacity(), 0.16);
    chip.setActive(true);
    EXPECT_DOUBLE_EQ(chip.backgroundOpacity(), 0.22);

    EXPECT_EQ(ShortcutKeyCapsule("Ctrl+Alt+R").accessibleName(), "Shortcut Ctrl+Alt+R");

    EXPECT_DOUBLE_EQ(Shimmer::phaseAt(std::chrono::milliseconds(0)), -1.0);
    // One sweep runs from -1 to 1.4 in 1100 ms, so halfway, at 550 ms, the phase is -1 + 2.4 / 2 =
    // 0.2.
    EXPECT_DOUBLE_EQ(Shimmer::phaseAt(std::chrono::milliseconds(550)), 0.2);
    EXPECT_LT(Shimmer::phaseAt(std::chrono::milliseconds(1099)), 1.4);
    EXPECT_DOUBLE_EQ(Shimmer::phaseAt(std::chrono::milliseconds(1100)), -1.0)
        << "starts again, never backwards";

    ShimmerLines lines(RewriteTone::casual, {1.0, 0.0, 1.5});
    lines.resize(200, lines.sizeHint().height());
    const QList<QRectF> bars = lines.barRects();
    ASSERT_EQ(bars.size(), 3);
    // Bars are 11 high and start 20 apart, leaving a gap of 9. An entry is a share of the width:
    // 1.5 of 200 gives 300, past the widget's edge.
    EXPECT_EQ(bars[1], QRectF(0, 20, 0, 11)) << "a zero bar keeps its place";
    EXPECT_EQ(bars[2], QRectF(0, 40, 300, 11)) << "entries are not clamped";
    EXPECT_EQ(lines.accessibleName(), "Rewriting");
    ShimmerLines empty(RewriteTone::casual, {});
    // No bars must give height 0; adding up n bars and n - 1 gaps without a special case would
    // give -9.
    EXPECT_EQ(empty.sizeHint().height(), 0);
    EXPECT_EQ(empty.accessibleName(), "Rewriting");
}

// Records its paints among the steps of a test.
class PaintRecorder : public QWidget {
public:
    // Keeps a reference, so the list has to be declared before the recorder and outlive it.
    explicit PaintRecorder(QStringList& steps) : steps_(steps) {}

protected:
    void paintEvent(QPaintEvent*) override { steps_ << QStringLiteral("paint"); }

private:
    QStringList& steps_;
};

TEST(Kit, FirstPaintWorkRunsOnceAfterThePaint) {
    QStringList steps;
    PaintRecorder widget(steps);
    // The limit of an hour keeps the time-out from running the work, so "then" has to come from
    // the paint.
    afterFirstPaint(widget, std::chrono::hours(1), [&steps] { steps << QStringLiteral("then"); });
    QCoreApplication::processEvents();
    EXPECT_TRUE(steps.isEmpty()) << "nothing before the widget is painted";

    widget.show();
    ASSERT_EVENTUALLY(steps.contains(QStringLiteral("then")));
    EXPECT_EQ(steps.first(), QStringLiteral("paint"));
    // repaint() paints at once, a second paint event that must not start the work again.
    widget.repaint();
    QCoreApplication::processEvents();
    EXPECT_EQ(steps.count(QStringLiteral("then")), 1) << steps.join(u' ').toStdString();
}

TEST(Kit, FirstPaintWorkRunsAtTheLatestWhenNothingIsPainted) {
    int runs = 0;
    QWidget hidden;
    // The widget is never shown, so the limit, here 0 ms, has to start the work.
    afterFirstPaint(hidden, std::chrono::milliseconds(0), [&runs] { ++runs; });
    ASSERT_EVENTUALLY(runs == 1);

    auto* gone = new QWidget;
    afterFirstPaint(*gone, std::chrono::milliseconds(0), [&runs] { ++runs; });
    // The widget goes before the event loop has turned, while its work is still pending; the turn
    // below would run that work if the destruction had not called it off.
    delete gone;
    QCoreApplication::processEvents();
    EXPECT_EQ(runs, 1) << "never for a destroyed widget";
}

}  // namespace
}  // namespace tavlen
