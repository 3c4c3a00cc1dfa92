// A button without a look of its own: its child widgets are the label, and it adds only the press
// scale of the kit. Rows and chips of the panels build on it.
#pragma once

#include <QAbstractButton>

namespace tavlen {

class PressFeedback;

class PressableButton : public QAbstractButton {
    Q_OBJECT

public:
    explicit PressableButton(QWidget* parent = nullptr);

    const PressFeedback& pressFeedback() const { return *press_; }
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    PressFeedback* press_;
};

}  // namespace tavlen
