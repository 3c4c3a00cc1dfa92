#include "ui/panels/TextPane.h"

#include "ui/kit/ThemedScrollBars.h"

#include <QAbstractTextDocumentLayout>
#include <QScrollBar>

#include <cmath>

namespace tavlen {

TextPane::TextPane(const QFont& font, const ThemeColor& color, int minimumHeight, int maximumHeight,
                   QWidget* parent)
    : QTextEdit(parent), color_(color), minimumHeight_(minimumHeight), maximumHeight_(maximumHeight) {
    setReadOnly(true);
    setAcceptRichText(false);
    setTextInteractionFlags(Qt::TextSelectableByMouse);
    setFocusPolicy(Qt::NoFocus);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setLineWrapMode(QTextEdit::WidgetWidth);
    setFont(font);
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    setStyleSheet(QStringLiteral("QTextEdit { background: transparent; }"));
    followThemeInScrollBars(*this);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    recolour();
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &TextPane::recolour);
    connect(document()->documentLayout(), &QAbstractTextDocumentLayout::documentSizeChanged, this,
            &TextPane::updateHeight);
    updateHeight();
}

void TextPane::setPlainTextIfChanged(const QString& text) {
    if (text != toPlainText()) {
        setPlainText(text);
    }
}

void TextPane::recolour() {
    QPalette palette = this->palette();
    palette.setColor(QPalette::Text, color_.resolve());
    palette.setColor(QPalette::Base, Qt::transparent);
    setPalette(palette);
}

int TextPane::contentHeight() const {
    // A pane that is not shown yet gets no resize events, so the document would still wrap at a
    // stale width: lay it out at the width the pane has now.
    const QScrollBar* bar = verticalScrollBar();
    const int available = width() - 2 * frameWidth() - (bar->isVisibleTo(this) ? bar->sizeHint().width() : 0);
    if (available > 0 && document()->textWidth() != available) {
        document()->setTextWidth(available);
    }
    return static_cast<int>(std::ceil(document()->size().height()));
}

QSize TextPane::sizeHint() const {
    return {QTextEdit::sizeHint().width(), std::clamp(contentHeight(), minimumHeight_, maximumHeight_)};
}

void TextPane::resizeEvent(QResizeEvent* event) {
    QTextEdit::resizeEvent(event);
    updateHeight();
}

void TextPane::updateHeight() {
    const int height = std::clamp(contentHeight(), minimumHeight_, maximumHeight_);
    if (height != this->height() || minimumHeight() != height) {
        setFixedHeight(height);
    }
}

}  // namespace tavlen
