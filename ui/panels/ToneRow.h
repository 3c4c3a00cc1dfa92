// One row of the tone picker: the tone's chip, title and subtitle, and its number badge. The list
// around it draws the highlight, so the highlight can slide from row to row.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/PressableButton.h"

namespace tavlen {

class NumberBadge;
class ToneIconChip;

class ToneRow : public PressableButton {
    Q_OBJECT

public:
    ToneRow(RewriteTone tone, int number, QWidget* parent = nullptr);

    RewriteTone tone() const { return tone_; }
    bool isHighlighted() const { return highlighted_; }
    void setHighlighted(bool highlighted);

signals:
    void hovered();

protected:
    void enterEvent(QEnterEvent* event) override;

private:
    RewriteTone tone_;
    bool highlighted_ = false;
    ToneIconChip* chip_;
    NumberBadge* badge_;
};

// A small square number on a wash of the tone's tint, in the tone's text colour, when highlighted;
// in the secondary colour otherwise.
class NumberBadge : public QWidget {
    Q_OBJECT

public:
    NumberBadge(int number, RewriteTone tone, QWidget* parent = nullptr);

    void setHighlighted(bool highlighted);
    QColor colour() const;
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int number_;
    RewriteTone tone_;
    bool highlighted_ = false;
};

}  // namespace tavlen
