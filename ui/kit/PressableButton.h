// A button without a look of its own: its child widgets are the label, and it adds only the press
// scale of the kit and, while it has the keyboard focus, the focus ring. Like every kit button it
// is a Tab stop and runs on Space, Return and Enter. Rows and chips of the panels build on it.
#pragma once

#include <QAbstractButton>

namespace tavlen {

class PressFeedback;

class PressableButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PressableButton(QWidget* parent = nullptr);

    const PressFeedback& pressFeedback() const { return *press_; }
    // The corner radius of the focus ring, matching the shape a subclass paints.
    void setFocusRingRadius(qreal radius) { focusRingRadius_ = radius; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    // Subclasses that paint a shape of their own call this after it, for the focus ring.
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    PressFeedback* press_;
    qreal focusRingRadius_ = 6;
};

}  // namespace tavlen
