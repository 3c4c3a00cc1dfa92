// An on/off switch: a capsule track, accent-filled when on, with a round knob. Space toggles it
// when it has the focus; assistive technology reads it as a check box named by its accessible name.
#pragma once

#include <QAbstractButton>

namespace tavlen {

class ToggleSwitch : public QAbstractButton {
    Q_OBJECT

public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
};

}  // namespace tavlen
