// A symbol, optionally followed by a title, in the surrounding font and colour (or a colour of
// its own). Icon-only buttons and the Upgrade button use it as their label.
#pragma once

#include <QColor>
#include <QWidget>

namespace tavlen {

class SymbolLabel : public QWidget {
    Q_OBJECT

public:
    // `symbolSize` in logical pixels; 0 sizes the symbol to the font.
    SymbolLabel(const QString& symbol, const QString& title = {}, qreal symbolSize = 0,
                QWidget* parent = nullptr);

    QString symbol() const { return symbol_; }
    QString title() const { return title_; }
    void setTitle(const QString& title);
    void setSymbol(const QString& symbol);
    void setSymbolColor(const QColor& color);
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

signals:
    void titleChanged(const QString& title);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal iconSize() const;

    QString symbol_;
    QString title_;
    qreal symbolSize_;
    QColor symbolColor_;
};

}  // namespace tavlen
