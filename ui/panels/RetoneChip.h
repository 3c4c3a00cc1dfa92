// A chip of the preview's "Try another tone" row: the tone's icon, title and number, filled with
// the tone's tint when it is the current tone.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/PressableButton.h"

namespace tavlen {

class RetoneChip : public PressableButton {
    Q_OBJECT

public:
    RetoneChip(RewriteTone tone, int number, bool current, QWidget* parent = nullptr);

    RewriteTone tone() const { return tone_; }
    bool isCurrent() const { return current_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    RewriteTone tone_;
    bool current_;
};

}  // namespace tavlen
