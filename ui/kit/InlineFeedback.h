// A message box with a symbol in the tint; long messages wrap and grow the box in height.
#pragma once

#include "ui/kit/ThemeAppearance.h"

#include <QWidget>

namespace tavlen {

class ThemedLabel;

class InlineFeedback : public QWidget {
    Q_OBJECT

public:
    InlineFeedback(const QString& message, const QString& systemImage, const ThemeColor& tint,
                   QWidget* parent = nullptr);

    QString message() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    ThemedLabel* message_;
    ThemeColor tint_;
};

}  // namespace tavlen
