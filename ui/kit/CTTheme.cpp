/*
 * Makes the fonts, colours and shadow that the views share. One helper fixes the font family and
 * rendering, so the styles differ in pixel size and weight alone. Each colour is a light and dark
 * pair built as a grey level, a translucent black or white, or two explicit colours, and a macro
 * gives the pair its accessor. Nothing here picks between the two; DynamicColor::resolve() does
 * that for a given appearance.
 */
#include "ui/kit/CTTheme.h"

namespace tavlen::CTTheme {
namespace {

// Sizes are in pixels, not points, so the desktop's font DPI does not change them. Without
// hinting, glyph shapes are not fitted to the pixel grid.
QFont interFont(int pixelSize, QFont::Weight weight) {
    QFont font(QStringLiteral("Inter"));
    font.setPixelSize(pixelSize);
    font.setWeight(weight);
    font.setStyleStrategy(QFont::PreferAntialias);
    font.setHintingPreference(QFont::PreferNoHinting);
    return font;
}

// Being translucent, the result depends on what lies beneath: subtleFill's 0.06 black over white
// shows as a grey of 0.94.
DynamicColor overlay(qreal lightAlpha, qreal darkAlpha) {
    return {QColor::fromRgbF(0, 0, 0, static_cast<float>(lightAlpha)),
            QColor::fromRgbF(1, 1, 1, static_cast<float>(darkAlpha))};
}

DynamicColor fixed(QColor light, QColor dark) {
    return {light, dark};
}

}  // namespace

QFont bodyFont(QFont::Weight weight) {
    return interFont(13, weight);
}
QFont captionFont(QFont::Weight weight) {
    return interFont(11, weight);
}
QFont caption2Font(QFont::Weight weight) {
    return interFont(10, weight);
}

// Function-local statics: each token is made once, on first use, and shared afterwards.
const QFont& headline() {
    static const QFont font = interFont(14, QFont::DemiBold);
    return font;
}
const QFont& title() {
    static const QFont font = interFont(16, QFont::DemiBold);
    return font;
}
const QFont& bodyEmphasis() {
    static const QFont font = bodyFont(QFont::Medium);
    return font;
}
const QFont& body() {
    static const QFont font = bodyFont();
    return font;
}
const QFont& callout() {
    static const QFont font = interFont(12, QFont::Normal);
    return font;
}
const QFont& caption() {
    static const QFont font = captionFont();
    return font;
}
const QFont& captionEmphasis() {
    // Based on caption2Font(), so at 10 pixels it is one smaller than caption(), not the same size
    // in a heavier weight.
    static const QFont font = caption2Font(QFont::Medium);
    return font;
}

// One level fills all three channels, which keeps the colour neutral: windowBackground's 0.975 and
// 0.07 come to about 249 and 18 of 255.
DynamicColor dynamicColor(qreal light, qreal dark, qreal alpha) {
    const auto a = static_cast<float>(alpha);
    return {
        QColor::fromRgbF(static_cast<float>(light), static_cast<float>(light), static_cast<float>(light), a),
        QColor::fromRgbF(static_cast<float>(dark), static_cast<float>(dark), static_cast<float>(dark), a)};
}

// The static makes `value` run once, on the accessor's first call. Commas in `value` must sit
// inside parentheses, as in dynamicColor(1.0, 0.14), or the preprocessor splits it into extra
// arguments.
#define TAVLEN_TOKEN(name, value)                \
    const DynamicColor& name() {                 \
        static const DynamicColor token = value; \
        return token;                            \
    }

TAVLEN_TOKEN(panelBackground, dynamicColor(1.0, 0.14))
TAVLEN_TOKEN(insetBackground, dynamicColor(0.965, 0.095))
TAVLEN_TOKEN(windowBackground, dynamicColor(0.975, 0.07))
TAVLEN_TOKEN(cardBackground, dynamicColor(1.0, 0.12))
TAVLEN_TOKEN(elevatedBackground, dynamicColor(1.0, 0.17))
TAVLEN_TOKEN(ink, dynamicColor(0.08, 0.94))
TAVLEN_TOKEN(inkContrast, dynamicColor(1.0, 0.08))

TAVLEN_TOKEN(subtleFill, overlay(0.06, 0.10))
TAVLEN_TOKEN(strongFill, overlay(0.10, 0.16))
TAVLEN_TOKEN(faintFill, overlay(0.04, 0.08))
TAVLEN_TOKEN(hairline, overlay(0.11, 0.14))
TAVLEN_TOKEN(strongHairline, overlay(0.18, 0.22))
TAVLEN_TOKEN(panelOutline, overlay(1.0, 0.24))
TAVLEN_TOKEN(divider, overlay(0.08, 0.10))
TAVLEN_TOKEN(shimmerHighlight, fixed(QColor::fromRgbF(1, 1, 1, 0.45f), QColor::fromRgbF(1, 1, 1, 0.28f)))

// The system red stays one colour in both appearances; the others follow the usual desktop
// light and dark variants.
TAVLEN_TOKEN(danger, fixed(QColor(0xFF, 0x3B, 0x30), QColor(0xFF, 0x3B, 0x30)))
TAVLEN_TOKEN(accent, fixed(QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)))
TAVLEN_TOKEN(warning, fixed(QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A)))
TAVLEN_TOKEN(green, fixed(QColor(0x34, 0xC7, 0x59), QColor(0x30, 0xD1, 0x58)))
TAVLEN_TOKEN(orange, fixed(QColor(0xFF, 0x95, 0x00), QColor(0xFF, 0x9F, 0x0A)))
TAVLEN_TOKEN(blue, fixed(QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)))
TAVLEN_TOKEN(teal, fixed(QColor(0x30, 0xB0, 0xC7), QColor(0x40, 0xC8, 0xE0)))
TAVLEN_TOKEN(primaryText, overlay(0.86, 0.90))
TAVLEN_TOKEN(secondaryText, overlay(0.52, 0.56))
TAVLEN_TOKEN(tertiaryText, overlay(0.30, 0.30))
TAVLEN_TOKEN(focusRing, fixed(QColor(0x00, 0x7A, 0xFF), QColor(0x0A, 0x84, 0xFF)))

#undef TAVLEN_TOKEN

const ShadowToken& shadow() {
    // Blur radius 8, moved 4 down; paintShadow() leaves 2 * 8 = 16 pixels on each side for the
    // blur.
    static const ShadowToken token{QColor::fromRgbF(0, 0, 0, 0.16f), 8.0, 4.0};
    return token;
}

}  // namespace tavlen::CTTheme
