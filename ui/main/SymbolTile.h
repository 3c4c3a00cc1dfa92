// A symbol centred on a rounded square of its own tint at a low opacity: the icon tiles of the
// text panels, the getting-started card and the unknown tone.
#pragma once

#include <QWidget>

#include "ui/kit/ThemeAppearance.h"

namespace tavlen {

struct SymbolTileLook {
    int side;
    qreal cornerRadius;
    qreal symbolSize;
    qreal backgroundOpacity;
};

class SymbolTile : public QWidget {
    Q_OBJECT

public:
    SymbolTile(QString symbol, ThemeColor tint, SymbolTileLook look, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    ThemeColor tint_;
    SymbolTileLook look_;
};

}  // namespace tavlen
