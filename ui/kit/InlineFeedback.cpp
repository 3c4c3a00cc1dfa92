/*
 * Lays a symbol and a wrapping message in one row over a rounded, tinted box. The tint is stored
 * unresolved, and both the symbol and the box resolve it again for the current appearance.
 */
#include "ui/kit/InlineFeedback.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"

#include <QHBoxLayout>
#include <QPainter>

namespace tavlen {

InlineFeedback::InlineFeedback(const QString& message, const QString& systemImage, const ThemeColor& tint,
                               QWidget* parent)
    : QWidget(parent),
      message_(new ThemedLabel(message, CTTheme::caption(), CTTheme::primaryText())),
      tint_(tint) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(12, 12, 12, 12);
    layout->setSpacing(8);
    auto* symbol = new SymbolLabel(systemImage, QString(), 14);
    symbol->setSymbolColor(tint.resolve());
    // The symbol holds a finished colour, so it must be set anew on each change, while the box
    // resolves its tint when painting. With the symbol as context, the connection ends when the
    // symbol is destroyed.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, symbol,
            [this, symbol] { symbol->setSymbolColor(tint_.resolve()); });
    layout->addWidget(symbol, 0, Qt::AlignTop);
    message_->setWordWrap(true);
    message_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    // The label was made without a parent; adding it to the layout hands it to this widget.
    layout->addWidget(message_, 1, Qt::AlignTop);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    setAccessibleName(message);
}

QString InlineFeedback::message() const {
    return message_->text();
}

void InlineFeedback::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 10, withOpacity(tint_.resolve(), 0.07),
                 withOpacity(tint_.resolve(), 0.18));
}

}  // namespace tavlen
