/*
 * Draws the small usage widgets in theme colours: a progress bar that paints itself, and two
 * compositions of ready-made symbols and labels. The bar fixes its fraction at construction and
 * resolves its colours on each paint. The getting-started card reads the shortcut while it is
 * being built and keeps no reference to the store.
 */
#include "ui/main/UsageCards.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "stores/ShortcutStore.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ShortcutKeyCapsule.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/SymbolTile.h"
#include "ui/main/ThemedSymbol.h"

namespace tavlen {

// Clamping here lets callers pass a raw ratio: -0.2 is stored as 0 and 1.3 as 1, so the fill never
// runs outside the track.
UsageProgressBar::UsageProgressBar(qreal fraction, ThemeColor tint, QWidget* parent)
    : QWidget(parent), fraction_(std::clamp(fraction, 0.0, 1.0)), tint_(std::move(tint)) {
    setFixedHeight(6);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
}

void UsageProgressBar::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF track(rect());
    paintRounded(painter, track, track.height() / 2, themed(CTTheme::subtleFill()));
    // A zero fraction draws the track alone; without this test the minimum width below would show
    // a dot for no usage.
    if (fraction_ > 0) {
        // The fill is at least as wide as it is high, so its rounded ends keep their shape. On a
        // track of 120 by 6, a fraction of 0.01 gives 1.2, which is raised to 6.
        const QRectF filled(track.topLeft(),
                            QSizeF(std::max(track.height(), track.width() * fraction_), track.height()));
        paintRounded(painter, filled, track.height() / 2, tint_.resolve());
    }
}

EmptyUsageMessage::EmptyUsageMessage(const QString& systemImage, const QString& text, QWidget* parent)
    : QWidget(parent), text_(text) {
    setObjectName(QStringLiteral("emptyUsageMessage"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(themedSymbol(systemImage, 16, CTTheme::secondaryText()));
    auto* label = new ThemedLabel(text, CTTheme::caption(), CTTheme::secondaryText());
    label->setWordWrap(true);
    row->addWidget(label, 1);
}

UsageGettingStartedCard::UsageGettingStartedCard(const ShortcutStore& shortcuts, QWidget* parent)
    : SettingCard(tr("GET STARTED"), new QWidget, parent) {
    setObjectName(QStringLiteral("usageGettingStartedCard"));
    auto* row = new QHBoxLayout(content());
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(12);
    row->addWidget(new SymbolTile(QStringLiteral("keyboard"), CTTheme::accent(), {34, 6, 18, 0.12}), 0,
                   Qt::AlignTop);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(4);
    texts->addWidget(new ThemedLabel(tr("Use the global shortcut from any app."), CTTheme::bodyEmphasis(),
                                     CTTheme::ink()));
    auto* detail =
        new ThemedLabel(tr("Select text, press Rewrite Selection, choose a tone, then copy or replace the "
                           "result."),
                        CTTheme::caption(), CTTheme::secondaryText());
    detail->setWordWrap(true);
    texts->addWidget(detail);
    row->addLayout(texts, 1);
    row->addWidget(new ShortcutKeyCapsule(shortcutText(shortcuts)), 0, Qt::AlignTop);
}

QString UsageGettingStartedCard::shortcutText(const ShortcutStore& shortcuts) {
    return shortcuts.shortcut(ShortcutAction::rewriteSelection).displayString();
}

}  // namespace tavlen
