// A QLabel whose text colour is a theme token (or a fixed colour) and follows light and dark.
// Texts are shown verbatim: plain text format, never rich text.
#pragma once

#include "ui/kit/ThemeAppearance.h"

#include <QLabel>

namespace tavlen {

class ThemedLabel : public QLabel {
    Q_OBJECT

public:
    ThemedLabel(const QString& text, const QFont& font, const ThemeColor& color, QWidget* parent = nullptr);

    void setColor(const ThemeColor& color);
    // Multiplies the colour's alpha.
    void setTextOpacity(qreal opacity);

private:
    void refresh();

    ThemeColor color_;
    qreal opacity_ = 1.0;
};

}  // namespace tavlen
