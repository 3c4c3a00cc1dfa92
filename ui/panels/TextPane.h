// Read-only, mouse-selectable plain text that is as tall as its content up to a limit and scrolls
// beyond it. It never takes keyboard focus, so the panel's own keys keep working.
#pragma once

#include "ui/kit/ThemeAppearance.h"

#include <QTextEdit>

namespace tavlen {

class TextPane : public QTextEdit {
    Q_OBJECT

public:
    TextPane(const QFont& font, const ThemeColor& color, int minimumHeight, int maximumHeight,
             QWidget* parent = nullptr);

    QString plainText() const { return toPlainText(); }
    void setPlainTextIfChanged(const QString& text);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    // Height of the laid-out text at the current width.
    int contentHeight() const;
    void updateHeight();

private:
    void recolour();

    ThemeColor color_;
    int minimumHeight_;
    int maximumHeight_;
};

}  // namespace tavlen
