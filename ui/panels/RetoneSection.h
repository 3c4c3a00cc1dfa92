// "Try another tone": one chip per enabled tone, numbered from 1, the current tone's chip filled
// with its tint, in a row that scrolls sideways. Hidden with fewer than two tones.
#pragma once

#include "model/RewriteTone.h"

#include <QList>
#include <QWidget>

#include <functional>

namespace tavlen {

class RetoneSection : public QWidget {
    Q_OBJECT

public:
    explicit RetoneSection(std::function<void(RewriteTone)> onRetone, QWidget* parent = nullptr);

    void setTones(const QList<RewriteTone>& tones, RewriteTone current);
    const QList<QWidget*>& chips() const { return chips_; }

private:
    std::function<void(RewriteTone)> onRetone_;
    QList<QWidget*> chips_;
};

}  // namespace tavlen
