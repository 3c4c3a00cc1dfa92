// The dashboard's two states besides its cards: the placeholder shown before the first numbers
// arrive, and the error row with the store's retry count, or "Contact support" once the store has
// given up retrying.
#pragma once

#include <QWidget>

#include "ui/kit/SettingCard.h"
#include "ui/kit/Shimmer.h"

namespace tavlen {

class CTButton;
class MainWindowHost;

// Three bars ending at 92 %, 74 % and 84 % of the width, 12 high, with the shimmer over them.
class UsageLoadingBars : public ShimmerPlaceholder {
    Q_OBJECT

public:
    static constexpr qreal barHeight = 12;
    static constexpr qreal barSpacing = 12;
    static constexpr std::array<qreal, 3> widths{0.92, 0.74, 0.84};

    explicit UsageLoadingBars(QWidget* parent = nullptr, UiClock& clock = systemUiClock());

    QList<QRectF> barRects() const;
    QSize sizeHint() const override;

protected:
    QPainterPath shapes() const override;
    QColor fill() const override;
};

class UsageLoadingState : public SettingCard {
    Q_OBJECT

public:
    explicit UsageLoadingState(QWidget* parent = nullptr, UiClock& clock = systemUiClock());
};

class UsageInlineError : public QWidget {
    Q_OBJECT

public:
    UsageInlineError(MainWindowHost& host, const QString& message, int retryAttempt, int maxRetryAttempts,
                     bool hasExhaustedRetries, QWidget* parent = nullptr);

    // "Retrying 1/3 times." while retries remain; empty once they are exhausted.
    QString retryText() const { return retryText_; }
    CTButton* contactSupportButton() const { return contactSupport_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    MainWindowHost& host_;
    QString retryText_;
    CTButton* contactSupport_ = nullptr;
};

}  // namespace tavlen
