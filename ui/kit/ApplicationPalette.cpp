/*
 * Turns theme tokens into a QPalette and keeps the application's palette in step with the theme.
 * themePalette resolves every token for the appearance it is given, not the current one;
 * followThemeInApplicationPalette passes it the current one at once and again on each change
 * signal.
 */
#include "ui/kit/ApplicationPalette.h"

#include "ui/kit/ThemeAppearance.h"

#include <QApplication>

namespace tavlen {

QPalette themePalette(Appearance appearance) {
    const auto colour = [appearance](const DynamicColor& token) { return token.resolve(appearance); };
    const QColor window = colour(CTTheme::windowBackground());
    const QColor base = colour(CTTheme::cardBackground());
    const QColor text = colour(CTTheme::ink());
    // Button and window colours first: Qt works out the bevel shades (light, mid, dark) from them.
    QPalette palette(colour(CTTheme::elevatedBackground()), window);
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText,
                                           QPalette::ToolTipText, QPalette::BrightText}) {
        palette.setColor(role, text);
    }
    palette.setColor(QPalette::Base, base);
    palette.setColor(QPalette::AlternateBase, colour(CTTheme::insetBackground()));
    palette.setColor(QPalette::ToolTipBase, colour(CTTheme::elevatedBackground()));
    // Blended over the base colour, the background that placeholder text lies on; disabled text
    // below is blended over the window colour instead.
    palette.setColor(QPalette::PlaceholderText, composited(colour(CTTheme::tertiaryText()), base));
    palette.setColor(QPalette::Highlight, colour(CTTheme::accent()));
    palette.setColor(QPalette::HighlightedText, colour(CTTheme::inkContrast()));
    palette.setColor(QPalette::Link, colour(CTTheme::accent()));
    palette.setColor(QPalette::LinkVisited, colour(CTTheme::accent()));
    // This has to follow the loop above: setColor without a group writes the active, inactive and
    // disabled groups alike, and would overwrite these disabled colours.
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText}) {
        palette.setColor(QPalette::Disabled, role, composited(colour(CTTheme::tertiaryText()), window));
    }
    return palette;
}

void followThemeInApplicationPalette(QObject& context) {
    const auto install = [] {
        QApplication::setPalette(themePalette(ThemeAppearance::instance().appearance()));
    };
    // The signal reports only later changes, so the current appearance is installed directly
    // first.
    install();
    // Having `context` as the receiver ends the connection when it is destroyed; the palette
    // installed last then stays in place.
    QObject::connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, &context, install);
}

}  // namespace tavlen
