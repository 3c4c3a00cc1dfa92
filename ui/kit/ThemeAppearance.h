// The appearance the views paint in (light or dark) and whether the user asked for reduced
// motion. One instance per process; a change repaints every widget so tokens resolve anew.
#pragma once

#include "ui/kit/CTTheme.h"

#include <QObject>

namespace tavlen {

class ThemeAppearance : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool dark READ isDark NOTIFY changed)
    Q_PROPERTY(bool reduceMotion READ reduceMotion NOTIFY changed)

public:
    static ThemeAppearance& instance();

    Appearance appearance() const { return appearance_; }
    bool isDark() const { return appearance_ == Appearance::dark; }
    bool reduceMotion() const { return reduceMotion_; }

    void setAppearance(Appearance appearance);
    void setReduceMotion(bool reduceMotion);

signals:
    void changed();

private:
    ThemeAppearance() = default;
    void notify();

    Appearance appearance_ = Appearance::light;
    bool reduceMotion_ = false;
};

// The token's colour in the current appearance.
inline QColor themed(const DynamicColor& token) {
    return token.resolve(ThemeAppearance::instance().appearance());
}

// A colour given either as a theme token (follows light and dark) or as a fixed colour.
class ThemeColor {
public:
    ThemeColor(const DynamicColor& token) : token_(token), fixed_(false) {}  // NOLINT: implicit by design
    ThemeColor(const QColor& color) : token_{color, color}, fixed_(true) {}  // NOLINT: implicit by design

    QColor resolve() const { return fixed_ ? token_.light : themed(token_); }

private:
    DynamicColor token_;
    bool fixed_;
};

// `color` at `opacity` times its own alpha.
QColor withOpacity(QColor color, qreal opacity);

// `color` painted over the opaque `ground`: the opaque colour the screen shows.
QColor composited(const QColor& color, const QColor& ground);

}  // namespace tavlen
