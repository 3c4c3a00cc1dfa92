// A capsule badge: symbol and text in the tint, on the tint at 12 %.
#pragma once

#include "ui/kit/ThemeAppearance.h"

#include <QWidget>

namespace tavlen {

class SymbolLabel;

class StatusBadge : public QWidget {
    Q_OBJECT

public:
    StatusBadge(const QString& text, const QString& systemImage, const ThemeColor& tint,
                QWidget* parent = nullptr);

    QString text() const { return text_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString text_;
    ThemeColor tint_;
};

}  // namespace tavlen
