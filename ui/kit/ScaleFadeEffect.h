// Draws a widget (children included) scaled about its centre and faded. Buttons use it for the
// 0.97 press scale, panels for the 0.96 → 1 appear. At scale 1 and opacity 1 it draws the widget
// untouched, so it costs nothing at rest.
#pragma once

#include <QGraphicsEffect>

namespace tavlen {

class ScaleFadeEffect : public QGraphicsEffect {
    Q_OBJECT

public:
    explicit ScaleFadeEffect(QObject* parent = nullptr) : QGraphicsEffect(parent) {}

    qreal scale() const { return scale_; }
    qreal opacity() const { return opacity_; }
    void setScale(qreal scale);
    void setOpacity(qreal opacity);

protected:
    void draw(QPainter* painter) override;

private:
    qreal scale_ = 1.0;
    qreal opacity_ = 1.0;
};

}  // namespace tavlen
