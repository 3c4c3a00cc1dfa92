#include "ui/kit/ToneText.h"

#include "ui/kit/Contrast.h"
#include "ui/kit/ThemeAppearance.h"

#include <algorithm>
#include <vector>

namespace tavlen {
namespace {

constexpr double readableContrast = 4.5;
// The deepest wash tone words sit on: a number badge's 14 % over its highlighted row's or chip's 14 %.
constexpr qreal deepestWash = 1.0 - (1.0 - 0.14) * (1.0 - 0.14);
// Enough halvings of the lightness range to land within one 16-bit channel step.
constexpr int searchSteps = 20;

std::vector<QColor> groundsFor(const QColor& tint, Appearance appearance) {
    std::vector<QColor> grounds;
    for (const DynamicColor* surface :
         {&CTTheme::windowBackground(), &CTTheme::cardBackground(), &CTTheme::insetBackground(),
          &CTTheme::elevatedBackground(), &CTTheme::panelBackground()}) {
        const QColor bare = surface->resolve(appearance);
        grounds.push_back(bare);
        grounds.push_back(composited(withOpacity(tint, deepestWash), bare));
    }
    return grounds;
}

// The least change of `tint`'s lightness at which it reads on every ground. Black (light) or
// white (dark) reads on all of them, so the search always ends on a readable colour.
QColor readableTint(const QColor& tint, Appearance appearance) {
    const std::vector<QColor> grounds = groundsFor(tint, appearance);
    const auto reads = [&grounds](const QColor& colour) {
        return std::ranges::all_of(grounds, [&colour](const QColor& ground) {
            return contrast(colour, ground) >= readableContrast;
        });
    };
    if (reads(tint)) {
        return tint;
    }
    const auto withLightness = [&tint](float lightness) {
        return QColor::fromHslF(tint.hslHueF(), tint.hslSaturationF(), lightness);
    };
    float unreadable = tint.lightnessF();
    float readable = appearance == Appearance::light ? 0.0f : 1.0f;
    for (int step = 0; step < searchSteps; ++step) {
        const float middle = (unreadable + readable) / 2;
        (reads(withLightness(middle)) ? readable : unreadable) = middle;
    }
    return withLightness(readable);
}

}  // namespace

const DynamicColor& toneText(RewriteTone tone) {
    static const auto colours = [] {
        std::array<DynamicColor, allRewriteTones.size()> table;
        for (const RewriteTone each : allRewriteTones) {
            const QColor vivid = tint(each);
            table[static_cast<std::size_t>(each)] = {readableTint(vivid, Appearance::light),
                                                     readableTint(vivid, Appearance::dark)};
        }
        return table;
    }();
    return colours[static_cast<std::size_t>(tone)];
}

}  // namespace tavlen
