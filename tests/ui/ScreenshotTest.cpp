// Renders the panels in their key states, light and dark, to PNG files under the build folder for
// review, and checks that each card is painted in its appearance's panel colour.
#include "app/HUDView.h"
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/InlineFeedback.h"
#include "ui/kit/PanelCard.h"
#include "ui/kit/SectionLabel.h"
#include "ui/kit/SettingCard.h"
#include "ui/kit/ShortcutKeyCapsule.h"
#include "ui/kit/StatusBadge.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/panels/RewritePreviewView.h"
#include "ui/panels/TonePickerView.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {
namespace {

using Tone = RewriteTone;
using namespace std::chrono_literals;

// The same source text goes into each preview state, so the preview images differ in the rewrite
// part alone.
const QString originalText = QStringLiteral(
    "hey, can u send me the report by tmrw? i need it before the meeting with the client and also "
    "pls double check the numbers in section 3 thx");

// Returns the widget's picture on a plain backdrop with a 24 pixel margin all round. A widget
// point (x, y) therefore lies at (x + 24, y + 24) in the result, and the pixel checks in the tests
// add that 24 themselves. Changing the margin means changing those checks too.
QImage onBackdrop(QWidget& widget) {
    for (int pass = 0; pass < 3; ++pass) {  // text panes settle their height once laid out
        // With no receiver given, this delivers the pending layout requests of all widgets, so
        // adjustSize() works from current size hints. The resize can post new requests, which the
        // next pass picks up.
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        widget.adjustSize();
    }
    const QPixmap shot = widget.grab();
    // 48 is the margin on both sides together: a 300 by 100 widget gives a 348 by 148 image.
    QImage image(shot.size() + QSize(48, 48), QImage::Format_ARGB32);
    const bool dark = ThemeAppearance::instance().isDark();
    // A new QImage holds undefined pixels, so the fill has to come before the painting. Where the
    // grabbed widget is see-through, this colour shows.
    image.fill(dark ? QColor(0x2B, 0x2D, 0x33) : QColor(0xD9, 0xDD, 0xE4));
    QPainter painter(&image);
    painter.drawPixmap(24, 24, shot);
    return image;
}

// ASSERT_TRUE needs a function that returns void, and on failure it leaves just this helper. The
// calling test is marked failed but goes on to its remaining images.
void save(const QImage& image, const QString& name) {
    const QDir dir(QStringLiteral(TAVLEN_SCREENSHOT_DIR));
    // QImage::save() does not create folders. mkpath(".") creates the folder itself with its
    // missing parents and also succeeds when it is already there.
    dir.mkpath(QStringLiteral("."));
    ASSERT_TRUE(image.save(dir.filePath(name + QStringLiteral(".png")))) << name.toStdString();
}

// Runs each test once per appearance. The appearance is set before the test body builds its
// widgets, so colours that are resolved at construction, such as the page palette in
// SharedControls, already belong to the right theme.
class Screenshots : public ::testing::TestWithParam<Appearance> {
protected:
    void SetUp() override { ThemeAppearance::instance().setAppearance(GetParam()); }
    // The appearance object is shared by the whole process, so a dark run has to put light back
    // for the tests that follow.
    void TearDown() override { ThemeAppearance::instance().setAppearance(Appearance::light); }

    // Keeps the dark run from overwriting the images of the light run.
    QString suffix() const { return GetParam() == Appearance::dark ? "-dark" : "-light"; }

    // The card is painted in the panel colour just inside its top-left corner.
    static void expectPanelColour(const QImage& image, const PanelCard& card) {
        // The card's corner is mapped to its window, so that window must be the widget that was
        // given to onBackdrop(). From there the point moves by the 24 pixel margin, then 30 right
        // and 4 down: a corner at (10, 10) is sampled at (64, 38).
        const QPoint inside =
            card.mapTo(card.window(), card.cardRect().topLeft().toPoint()) + QPoint(24 + 30, 24 + 4);
        // QColor::rgb() reports the colour as opaque, so alpha plays no part in the comparison.
        EXPECT_EQ(image.pixelColor(inside).rgb(), themed(CTTheme::panelBackground()).rgb());
    }

    // Passed to the animated views so that a test picks the moment of the shot with advance(). As
    // a fixture member it outlives the views, which are locals of the test bodies.
    ManualUiClock clock;
};

TEST_P(Screenshots, TonePicker) {
    TonePickerView picker(
        QList<Tone>(allRewriteTones.begin(), allRewriteTones.end()), [](Tone) {}, [] {}, 1, nullptr, clock);
    picker.show();
    // Advanced after show(), so the shot is taken at the same point in every run without a real
    // wait.
    clock.advance(300ms);
    const QImage image = onBackdrop(picker);
    expectPanelColour(image, *picker.card());
    save(image, "tone-picker" + suffix());
}

TEST_P(Screenshots, PreviewStates) {
    const std::vector<std::pair<QString, RewriteState>> states{
        {"preview-loading", RewriteState::streaming({})},
        {"preview-streaming",
         RewriteState::streaming("Hi, could you send me the report by tomorrow? I need it before the client "
                                 "meeting. Please also double-check")},
        {"preview-done",
         RewriteState::success(
             "Hi, could you send me the report by tomorrow? I need it before the client meeting. "
             "Please also double-check the figures in section 3. Thank you!")},
        {"preview-failed",
         RewriteState::failure("The rewrite service is not reachable. Try again in a moment.", false)},
        {"preview-upgrade",
         RewriteState::failure("You have used all rewrites of your plan this month.", true)},
    };
    // A new view per row, so nothing from the previous state can leak into the next image.
    for (const auto& [name, state] : states) {
        // Opened as the flow opens it, then brought to the state by an update.
        const QList<Tone> tones{Tone::improvePrompt, Tone::polish, Tone::professional, Tone::casual};
        RewritePreviewView preview(
            {originalText, Tone::professional, RewriteState::streaming({}), tones},
            {[](const QString&) {}, [] {}, [] {}, [](const QString&) {}, [] {}, [](Tone) {}, [] {}}, nullptr,
            clock);
        preview.show();
        // For the first row this repeats the state the view was opened with, so an update without
        // a change is covered as well.
        preview.apply({originalText, Tone::professional, state, tones});
        // Past the appear animation, with the shimmer's band mid-way or the caret fully drawn.
        clock.advance(state.awaitsText() ? 550ms : 1100ms);
        const QImage image = onBackdrop(preview);
        expectPanelColour(image, *preview.card());
        save(image, name + suffix());
    }
}

TEST_P(Screenshots, HudToasts) {
    const std::vector<std::tuple<QString, QString, QString>> toasts{
        {"hud-success", "Copied to clipboard", "checkmark.circle.fill"},
        {"hud-failure", "Could not open link", "exclamationmark.triangle.fill"},
    };
    for (const auto& [name, message, symbol] : toasts) {
        HUDView toast(message, symbol, false, clock);
        toast.appear();
        clock.advance(200ms);
        const QImage image = onBackdrop(toast);
        // The expected colour follows from the symbol's name: "checkmark.circle.fill" gives green,
        // the exclamation mark the accent colour.
        const QColor expected =
            symbol.startsWith("checkmark") ? themed(CTTheme::green()) : themed(CTTheme::accent());
        EXPECT_EQ(toast.symbolColour(), expected);
        // Inside the card, left of the symbol: the panel colour.
        EXPECT_EQ(image.pixelColor(24 + 8 + 6, 24 + toast.height() / 2).rgb(),
                  themed(CTTheme::panelBackground()).rgb());
        save(image, name + suffix());
    }
}

// The shared controls as the main window and the settings use them.
TEST_P(Screenshots, SharedControls) {
    QWidget page;
    page.setAutoFillBackground(true);
    QPalette palette = page.palette();
    palette.setColor(QPalette::Window, themed(CTTheme::windowBackground()));
    // palette() returned a copy, so the new window colour takes effect only with this call.
    page.setPalette(palette);
    // With the width fixed, adjustSize() in onBackdrop() can change the height alone.
    page.setFixedWidth(520);
    auto* column = new QVBoxLayout(&page);
    column->setContentsMargins(20, 20, 20, 20);

    auto* content = new QWidget;
    auto* rows = new QVBoxLayout(content);
    rows->setContentsMargins(0, 0, 0, 0);
    rows->setSpacing(12);
    rows->addWidget(
        new SectionLabel("Rewrite Selection", QString("global shortcut"), CTTheme::primaryText()));
    auto* badges = new QHBoxLayout;
    badges->addWidget(new StatusBadge("Pro plan", "checkmark.seal.fill", CTTheme::green()));
    badges->addWidget(new StatusBadge("Update available", "arrow.down.circle", CTTheme::accent()));
    badges->addWidget(new ShortcutKeyCapsule("Ctrl+Alt+R"));
    // The stretch takes the spare width, so the badges keep their natural size on the left.
    badges->addStretch(1);
    rows->addLayout(badges);
    rows->addWidget(
        new InlineFeedback("That shortcut is already being used by the desktop or another application. "
                           "Choose another combination.",
                           "exclamationmark.triangle.fill", CTTheme::danger()));
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    using Variant = CTButtonStyle::Variant;
    buttons->addWidget(
        CTButton::withText({Variant::primary, std::nullopt, CTButtonStyle::Role::none}, "Sign in"));
    buttons->addWidget(
        CTButton::withText({Variant::secondary, std::nullopt, CTButtonStyle::Role::none}, "Cancel"));
    buttons->addWidget(
        CTButton::withText({Variant::secondary, std::nullopt, CTButtonStyle::Role::destructive}, "Sign out"));
    buttons->addWidget(
        CTButton::withText({Variant::subtle, std::nullopt, CTButtonStyle::Role::none}, "Support"));
    buttons->addWidget(
        CTButton::withSymbol({Variant::icon, std::nullopt, CTButtonStyle::Role::none}, "gearshape", 18));
    buttons->addStretch(1);
    rows->addLayout(buttons);
    auto* card = new SettingCard(QString("GENERAL"), content);
    column->addWidget(card);
    page.show();
    const QImage image = onBackdrop(page);
    // The card starts at 44 in both directions, from the 24 pixel backdrop and the page's 20 pixel
    // margin. The sample at (50, 74) is thus 6 right of and 30 below its corner.
    EXPECT_EQ(image.pixelColor(24 + 20 + 6, 24 + 20 + 30).rgb(), themed(CTTheme::cardBackground()).rgb());
    save(image, "shared-controls" + suffix());
}

// The last argument replaces the numeric index in the test names, giving for example
// Appearances/Screenshots.TonePicker/Dark.
INSTANTIATE_TEST_SUITE_P(Appearances, Screenshots, ::testing::Values(Appearance::light, Appearance::dark),
                         [](const auto& info) { return info.param == Appearance::dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace tavlen
