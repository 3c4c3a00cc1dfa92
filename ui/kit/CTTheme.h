// The design tokens every view takes its fonts, colours, motion and shadow from, so the panels,
// the HUD, the main window, the settings and the onboarding share one look in light and dark.
// Colour tokens hold both values; a view resolves them for the current appearance when it paints
// (ThemeAppearance), so no view keeps colours of its own.
#pragma once

#include "ui/kit/Motion.h"

#include <QColor>
#include <QFont>

namespace tavlen {

enum class Appearance { light, dark };

struct DynamicColor {
    QColor light;
    QColor dark;

    QColor resolve(Appearance appearance) const { return appearance == Appearance::dark ? dark : light; }
};

struct ShadowToken {
    QColor color;
    qreal radius;
    qreal offsetY;
};

namespace CTTheme {

// Text styles: Inter at the sizes of a compact desktop utility.
const QFont& headline();
const QFont& title();
const QFont& bodyEmphasis();
const QFont& body();
const QFont& callout();
const QFont& caption();
const QFont& captionEmphasis();
// Building blocks for the few places that ask for a style at another weight.
QFont bodyFont(QFont::Weight weight = QFont::Normal);
QFont captionFont(QFont::Weight weight = QFont::Normal);
QFont caption2Font(QFont::Weight weight = QFont::Normal);

inline constexpr MotionCurve pressAnimation{UiClock::Duration(160), QEasingCurve::OutCubic};
inline constexpr MotionCurve appearAnimation{UiClock::Duration(200), QEasingCurve::OutCubic};
inline constexpr MotionCurve pageAnimation{UiClock::Duration(180), QEasingCurve::OutCubic};

// Grey levels (light, dark), alpha 1.
DynamicColor dynamicColor(qreal light, qreal dark, qreal alpha = 1.0);

const DynamicColor& panelBackground();
const DynamicColor& insetBackground();
const DynamicColor& windowBackground();
const DynamicColor& cardBackground();
const DynamicColor& elevatedBackground();
const DynamicColor& ink();
const DynamicColor& inkContrast();

// Black over light, white over dark, at an alpha.
const DynamicColor& subtleFill();
const DynamicColor& strongFill();
const DynamicColor& faintFill();
const DynamicColor& hairline();
const DynamicColor& strongHairline();
const DynamicColor& panelOutline();
const DynamicColor& divider();
const DynamicColor& shimmerHighlight();

// The desktop-neutral system colours the views use beside the tokens.
const DynamicColor& danger();
const DynamicColor& accent();
const DynamicColor& warning();
const DynamicColor& green();
const DynamicColor& orange();
const DynamicColor& blue();
const DynamicColor& teal();
const DynamicColor& primaryText();
const DynamicColor& secondaryText();
const DynamicColor& tertiaryText();
// The ring around the control that has the keyboard focus: at least 3:1 against every background
// and control fill it is drawn on, in both appearances.
const DynamicColor& focusRing();

const ShadowToken& shadow();

}  // namespace CTTheme
}  // namespace tavlen
