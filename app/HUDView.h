// The toast's content: the symbol (green for "checkmark…" symbols, the accent otherwise) and the
// message on a rounded card with a hairline and a soft shadow. It rises into place as it appears.
#pragma once

#include "ui/kit/Motion.h"

#include <QWidget>

namespace tavlen {

class HUDView : public QWidget {
    Q_OBJECT

public:
    HUDView(const QString& message, const QString& systemImage, bool opaqueWindow, UiClock& clock,
            QWidget* parent = nullptr);

    QString message() const { return message_; }
    QColor symbolColour() const;
    QSize sizeHint() const override;
    // Plays the appear animation and announces the message to assistive technology.
    void appear();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QRectF cardRect() const;

    QString message_;
    QString systemImage_;
    bool opaque_;
    qreal progress_ = 0;
    Motion motion_;
};

}  // namespace tavlen
