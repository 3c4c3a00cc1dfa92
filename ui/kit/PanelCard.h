// The card of a floating panel: a transparent margin around a rounded, outlined card of fixed
// width whose height follows its content. It appears by growing from 96 % while fading in. In a
// window without a compositor it fills the window edge to edge with square corners instead.
#pragma once

#include "ui/kit/Motion.h"

#include <QWidget>

class QVBoxLayout;

namespace tavlen {

class ScaleFadeEffect;

class PanelCard : public QWidget {
    Q_OBJECT

public:
    static constexpr int outerMargin = 16;

    PanelCard(int cardWidth, int padding, int spacing, QWidget* parent = nullptr,
              UiClock& clock = systemUiClock());

    // Makes the card the whole content of a panel's view, which takes the keys of the panel.
    void hostIn(QWidget* view);

    // The column that holds the card's content.
    QVBoxLayout* column() const { return column_; }

    bool hasAppeared() const { return appeared_; }
    // Plays the appear animation once (at once with reduced motion); later calls do nothing.
    void appear();
    // Hides the card again until the next appear(), for a panel that is shown anew.
    void resetAppear();
    qreal appearScale() const;
    qreal appearOpacity() const;

    void setOpaqueWindow(bool opaque);
    bool opaqueWindow() const { return opaque_; }
    QRectF cardRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void applyAppear(qreal progress);

    QVBoxLayout* column_;
    int cardWidth_;
    int padding_;
    bool opaque_ = false;
    bool appeared_ = false;
    qreal progress_ = 0.0;
    Motion motion_;
};

}  // namespace tavlen
