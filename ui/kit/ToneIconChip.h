// A tone's symbol on a square tile tinted with the tone's colour; brighter when active. Hidden
// from assistive technology: the row or header around it names the tone.
#pragma once

#include "model/RewriteTone.h"

#include <QWidget>

namespace tavlen {

class ToneIconChip : public QWidget {
    Q_OBJECT

public:
    ToneIconChip(RewriteTone tone, qreal size, bool active, QWidget* parent = nullptr);

    RewriteTone tone() const { return tone_; }
    void setTone(RewriteTone tone);
    bool isActive() const { return active_; }
    void setActive(bool active);

    qreal cornerRadius() const { return size_ * 0.23; }
    qreal symbolSize() const { return size_ * 0.46; }
    qreal backgroundOpacity() const { return active_ ? 0.22 : 0.16; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RewriteTone tone_;
    qreal size_;
    bool active_;
};

}  // namespace tavlen
