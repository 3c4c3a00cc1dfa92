// One line of text that never asks for more width than it is given: it shrinks its font down to
// `minimumScale` of its size and, when that is not enough, cuts the text with an ellipsis. The
// full text stays its accessible name and becomes its tooltip while it is cut. Made for values
// from elsewhere (a service's numbers and dates) that could otherwise push a page wider.
#pragma once

#include "ui/kit/ThemedLabel.h"

namespace tavlen {

class FittedLabel : public ThemedLabel {
    Q_OBJECT

public:
    FittedLabel(const QString& text, const QFont& font, const ThemeColor& color, qreal minimumScale = 1.0,
                QWidget* parent = nullptr);

    // What is painted at the current width.
    QFont fittedFont() const;
    QString shownText() const;

    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    qreal minimumScale_;
};

}  // namespace tavlen
