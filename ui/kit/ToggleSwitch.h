// An on/off switch: a capsule track, accent-filled when on, with a round knob. It is a Tab stop;
// Space, Return and Enter toggle it when it has the focus, and the focus ring goes round the track.
// Assistive technology reads it as a check box named by its accessible name.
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
    void keyPressEvent(QKeyEvent* event) override;
};

}  // namespace tavlen
