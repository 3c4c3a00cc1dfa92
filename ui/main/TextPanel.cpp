/*
 * Builds a card from a content struct: the header comes first, then a one-pixel gap, then the text
 * body. The constructor decides once whether the text is blank, and that choice sets the body's
 * words, its colour and the copy button's state. The accessors read back from the child widgets,
 * while the card's surface and dividing line are painted by the panel behind them.
 */
#include "ui/main/TextPanel.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/FittedLabel.h"
#include "ui/kit/Painting.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/main/ButtonStyles.h"
#include "ui/main/LongTextView.h"
#include "ui/main/SymbolTile.h"

namespace tavlen {

namespace {

// A capsule in the tint at 10 % with the text in its own colour.
class Badge : public ThemedLabel {
public:
    Badge(const QString& text, const ThemeColor& colour, ThemeColor tint)
        : ThemedLabel(text, CTTheme::caption2Font(QFont::DemiBold), colour), tint_(std::move(tint)) {
        setContentsMargins(6, 2, 6, 2);
        setObjectName(QStringLiteral("textPanelBadge"));
    }

protected:
    // The capsule goes down first and the base class draws the words over it. The painter must end
    // before that call, since a widget takes only one active painter at a time. A radius of half
    // the height rounds the ends fully: 18 high gives 9.
    void paintEvent(QPaintEvent* event) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paintRounded(painter, QRectF(rect()), height() / 2.0, withOpacity(tint_.resolve(), 0.1));
        painter.end();
        ThemedLabel::paintEvent(event);
    }

private:
    ThemeColor tint_;
};

}  // namespace

TextPanel::TextPanel(const TextPanelContent& content, std::function<void()> onCopy, QWidget* parent)
    : QWidget(parent), tint_(content.tint) {
    // Text of only spaces and line breaks counts as blank; other text is shown untrimmed.
    const bool blank = content.text.trimmed().isEmpty();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(buildHeader(content));

    // This widget draws nothing itself; it holds one pixel open for the line the panel paints.
    auto* divider = new QWidget;
    divider->setFixedHeight(1);
    divider->setObjectName(QStringLiteral("textPanelDivider"));
    layout->addWidget(divider);

    body_ = new LongTextView(blank ? content.emptyText : content.text,
                             blank ? ThemeColor(CTTheme::secondaryText()) : ThemeColor(CTTheme::ink()));
    body_->setObjectName(QStringLiteral("textPanelBody"));
    body_->setAccessibleName(content.title);
    layout->addWidget(body_);

    // The button exists by now because buildHeader() creates it, so the header must be built
    // before this.
    copy_->setEnabled(!blank);
    // The callback is called unchecked, so it must hold a callable; an empty std::function throws
    // when invoked.
    connect(copy_, &QAbstractButton::clicked, this, [onCopy = std::move(onCopy)] { onCopy(); });
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QWidget* TextPanel::buildHeader(const TextPanelContent& content) {
    auto* header = new QWidget;
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(16, 16, 16, 16);
    row->setSpacing(8);
    row->addWidget(new SymbolTile(content.systemImage, content.tint, {30, 8, 14, 0.11}));

    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleRow = new QHBoxLayout;
    titleRow->setSpacing(6);
    // The header gives way before the copy button does: its texts are cut in a narrow pane.
    title_ = new FittedLabel(content.title, CTTheme::bodyEmphasis(), CTTheme::ink());
    titleRow->addWidget(title_);
    if (content.badge) {
        badge_ = new Badge(*content.badge, content.badgeColour, content.tint);
        titleRow->addWidget(badge_);
    }
    titleRow->addStretch();
    texts->addLayout(titleRow);
    subtitle_ = new FittedLabel(content.subtitle, CTTheme::caption(), CTTheme::secondaryText());
    texts->addWidget(subtitle_);
    row->addLayout(texts, 1);

    copy_ = new CTButton(ButtonStyles::secondary,
                         new SymbolLabel(QStringLiteral("doc.on.doc"), content.actionTitle));
    copy_->setObjectName(QStringLiteral("textPanelCopyButton"));
    copy_->setAccessibleName(content.actionTitle);
    row->addWidget(copy_);
    return header;
}

QString TextPanel::title() const {
    return title_->text();
}

QString TextPanel::subtitle() const {
    return subtitle_->text();
}

std::optional<QString> TextPanel::badge() const {
    return badge_ ? std::optional<QString>(badge_->text()) : std::nullopt;
}

QString TextPanel::shownText() const {
    return body_->text();
}

void TextPanel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    paintRounded(painter, QRectF(rect()), 14, themed(CTTheme::cardBackground()), themed(CTTheme::hairline()));
    // With no layout spacing, the gap sits directly above the body: under a header 62 high the
    // body starts at 63 and the line falls on 62.
    const int dividerY = body_->y() - 1;
    painter.fillRect(QRect(0, dividerY, width(), 1), themed(CTTheme::divider()));
}

}  // namespace tavlen
