// Every colour the views draw text in keeps 4.5:1 against what it is drawn on, in both
// appearances: the page surfaces, and the fills that sit behind text where the views draw them
// (a selected row, a pressed button, a status badge's or a notice's tint, a tone's own wash).
#include "model/RewriteTone.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Contrast.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ToneText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tavlen {
namespace {

// A surface, bare or under a translucent fill.
struct Ground {
    std::string name;
    const DynamicColor* surface;
    const DynamicColor* fill = nullptr;
    qreal fillOpacity = 1.0;

    QColor resolve(Appearance appearance) const {
        const QColor base = surface->resolve(appearance);
        return fill ? composited(withOpacity(fill->resolve(appearance), fillOpacity), base) : base;
    }
};

struct TextColour {
    std::string name;
    const DynamicColor& text;
    std::vector<Ground> alsoOn;
};

std::vector<Ground> pageSurfaces() {
    return {{"window", &CTTheme::windowBackground()},
            {"card", &CTTheme::cardBackground()},
            {"inset", &CTTheme::insetBackground()},
            {"sheet", &CTTheme::elevatedBackground()},
            {"panel", &CTTheme::panelBackground()}};
}

// A status colour's badge on the cards and the sheet, and its notice on the window and the sheet.
std::vector<Ground> tintedBy(const DynamicColor& tint) {
    return {{"its badge on a card", &CTTheme::cardBackground(), &tint, 0.12},
            {"its badge on the sheet", &CTTheme::elevatedBackground(), &tint, 0.12},
            {"its notice on the window", &CTTheme::windowBackground(), &tint, 0.07},
            {"its notice on the sheet", &CTTheme::elevatedBackground(), &tint, 0.07}};
}

void expectReadable(const TextColour& colour, std::vector<Ground> grounds) {
    constexpr double minimum = 4.5;
    grounds.insert(grounds.end(), colour.alsoOn.begin(), colour.alsoOn.end());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        for (const Ground& ground : grounds) {
            const QColor behind = ground.resolve(appearance);
            EXPECT_GE(contrast(composited(colour.text.resolve(appearance), behind), behind), minimum)
                << colour.name << " on " << ground.name
                << (appearance == Appearance::dark ? " (dark)" : " (light)");
        }
    }
}

TEST(TextContrast, EveryTextColourIsReadableOnWhatItIsDrawnOn) {
    const Ground selectedRow{"a selected row", &CTTheme::insetBackground(), &CTTheme::strongFill()};
    const Ground hoveredRow{"a hovered row", &CTTheme::insetBackground(), &CTTheme::faintFill()};
    const Ground pressedOnCard{"a pressed button on a card", &CTTheme::cardBackground(),
                               &CTTheme::strongFill()};
    const Ground pressedOnSheet{"a pressed button on the sheet", &CTTheme::elevatedBackground(),
                                &CTTheme::strongFill()};
    const Ground usageError{"the usage error", &CTTheme::cardBackground(), &CTTheme::orange(), 0.08};
    const Ground shellNotice{"a notice above the detail", &CTTheme::windowBackground(), &CTTheme::warning(),
                             0.07};
    const auto withTint = [](const DynamicColor& tint, std::vector<Ground> more) {
        std::vector<Ground> grounds = tintedBy(tint);
        grounds.insert(grounds.end(), more.begin(), more.end());
        return grounds;
    };
    const std::vector<TextColour> colours{
        {"ink", CTTheme::ink(), {selectedRow, hoveredRow}},
        {"primary text", CTTheme::primaryText(), {pressedOnCard, pressedOnSheet, shellNotice}},
        {"secondary text", CTTheme::secondaryText(), {selectedRow, usageError, shellNotice}},
        {"tertiary text", CTTheme::tertiaryText(), {selectedRow, usageError}},
        {"danger", CTTheme::danger(), withTint(CTTheme::danger(), {pressedOnCard})},
        {"accent", CTTheme::accent(), {}},
        {"warning", CTTheme::warning(), tintedBy(CTTheme::warning())},
        {"green", CTTheme::green(), tintedBy(CTTheme::green())},
    };
    for (const TextColour& colour : colours) {
        expectReadable(colour, pageSurfaces());
    }
    expectReadable({"a primary button's title", CTTheme::inkContrast(), {}},
                   {{"a primary button", &CTTheme::ink()}});
}

// A tone's words sit on its own wash: the "Latest" badge on a card, the current tone's chip and
// the highlighted picker row on the panel, and a number badge's wash over either of those.
TEST(TextContrast, EveryToneIsReadableOnItsOwnWashes) {
    for (const RewriteTone tone : allRewriteTones) {
        const DynamicColor vivid{tint(tone), tint(tone)};
        const qreal badgeOnHighlight = 1.0 - (1.0 - 0.14) * (1.0 - 0.14);
        expectReadable(
            {title(tone).toStdString(),
             toneText(tone),
             {{"its badge on a card", &CTTheme::cardBackground(), &vivid, 0.1},
              {"its highlight on the panel", &CTTheme::panelBackground(), &vivid, 0.14},
              {"its number on its highlight", &CTTheme::panelBackground(), &vivid, badgeOnHighlight}}},
            pageSurfaces());
    }
}

}  // namespace
}  // namespace tavlen
