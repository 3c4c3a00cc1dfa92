// An indeterminate spinner: an arc turning once a second on the UI clock while it is shown. It has
// no visible text; assistive technology reads it as a busy progress indicator whose name says
// what is being waited for.
#pragma once

#include <QWidget>

#include "ui/kit/UiClock.h"

namespace tavlen {

class ActivitySpinner : public QWidget {
    Q_OBJECT

public:
    enum class Size { small, large };

    ActivitySpinner(Size size, const QString& accessibleName, QWidget* parent = nullptr,
                    UiClock& clock = systemUiClock());

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    // Where the arc starts now, in degrees.
    qreal angle() const;
    void tick();

    UiClock& clock_;
    int side_;
    ScheduledCall frame_;
};

}  // namespace tavlen
