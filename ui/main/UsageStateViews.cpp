/*
 * Builds the widgets that stand in for the usage cards: rounded bars under a loading title, and an
 * orange-tinted error row. For the bars, barRects holds the geometry, shapes turns it into a path
 * for the shimmer base class, and sizeHint gives the matching height. The error row takes its
 * whole content in the constructor, so a new message or retry attempt needs a new widget.
 */
#include "ui/main/UsageStateViews.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>

#include "services/ServiceUrls.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/ButtonStyles.h"
#include "ui/main/MainWindowHost.h"
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

UsageLoadingBars::UsageLoadingBars(QWidget* parent, UiClock& clock) : ShimmerPlaceholder(parent, clock) {
    setObjectName(QStringLiteral("usageLoadingBars"));
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The call reaches this class's own sizeHint, because the object already has this type while
    // its constructor body runs.
    setFixedHeight(sizeHint().height());
}

QList<QRectF> UsageLoadingBars::barRects() const {
    QList<QRectF> rects;
    qreal y = 0;
    for (qreal fraction : widths) {
        // Bars follow the current width: at 200 wide they are 184, 148 and 168 long, starting at y
        // 0, 24 and 48.
        rects.append(QRectF(0, y, width() * fraction, barHeight));
        y += barHeight + barSpacing;
    }
    return rects;
}

QSize UsageLoadingBars::sizeHint() const {
    const auto count = static_cast<qreal>(widths.size());
    // One gap fewer than bars, so nothing trails the last one: 3 * 12 + 2 * 12 = 60 high.
    return {200, static_cast<int>(count * barHeight + (count - 1) * barSpacing)};
}

QPainterPath UsageLoadingBars::shapes() const {
    QPainterPath path;
    for (const QRectF& bar : barRects()) {
        path.addRoundedRect(bar, 4, 4);
    }
    return path;
}

QColor UsageLoadingBars::fill() const {
    return themed(CTTheme::subtleFill());
}

UsageLoadingState::UsageLoadingState(QWidget* parent, UiClock& clock)
    : SettingCard(std::nullopt, new QWidget, parent) {
    setObjectName(QStringLiteral("usageLoadingState"));
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(12);
    layout->addWidget(new ThemedLabel(tr("Loading usage…"), CTTheme::bodyEmphasis(), CTTheme::ink()));
    layout->addWidget(new UsageLoadingBars(nullptr, clock));
}

UsageInlineError::UsageInlineError(MainWindowHost& host, const QString& message, int retryAttempt,
                                   int maxRetryAttempts, bool hasExhaustedRetries, QWidget* parent)
    : QWidget(parent), host_(host) {
    setObjectName(QStringLiteral("usageInlineError"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(12, 12, 12, 12);
    row->setSpacing(12);
    row->addWidget(themedSymbol(QStringLiteral("exclamationmark.triangle.fill"), 14, CTTheme::orange()));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* messageLabel = new ThemedLabel(message, CTTheme::caption(), CTTheme::secondaryText());
    messageLabel->setObjectName(QStringLiteral("usageErrorMessage"));
    messageLabel->setWordWrap(true);
    texts->addWidget(messageLabel);
    // With retries exhausted this block is skipped, which leaves retryText_ empty and both attempt
    // numbers unused.
    if (!hasExhaustedRetries) {
        // Plain digits: "1/3" is a count, not a quantity to group.
        retryText_ =
            tr("Retrying %1/%2 times.").arg(QString::number(retryAttempt), QString::number(maxRetryAttempts));
        auto* retry = new ThemedLabel(retryText_, CTTheme::caption2Font(), CTTheme::tertiaryText());
        retry->setObjectName(QStringLiteral("usageRetryLine"));
        texts->addWidget(retry);
    }
    // The text column takes all spare width, so long messages wrap there and the button stays at
    // the right edge.
    row->addLayout(texts, 1);
    if (hasExhaustedRetries) {
        contactSupport_ = CTButton::withText(ButtonStyles::secondary, tr("Contact support"));
        contactSupport_->setObjectName(QStringLiteral("contactSupportButton"));
        connect(contactSupport_, &QAbstractButton::clicked, this, [this] {
            // The callback holds a QPointer to the host and nothing of this row, so it still works
            // if the row is replaced before it runs, and does nothing once the host is gone.
            host_.openUrl(ServiceUrls::support(), [host = QPointer<MainWindowHost>(&host_)] {
                if (host) {
                    host->showHud(tr("Could not open the support page"),
                                  QStringLiteral("exclamationmark.triangle.fill"));
                }
            });
        });
        row->addWidget(contactSupport_);
    }
}

void UsageInlineError::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Resolved at each paint, so fill and outline are two strengths of the same current orange.
    const QColor orange = themed(CTTheme::orange());
    paintRounded(painter, QRectF(rect()), 8, withOpacity(orange, 0.08), withOpacity(orange, 0.18));
}

}  // namespace tavlen
