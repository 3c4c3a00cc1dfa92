/*
 * Places a title and an optional caption at the two ends of a row. The caption label's hidden flag
 * is the only record of whether a caption exists, so setCaption() sets text and visibility
 * together.
 */
#include "ui/kit/SectionLabel.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemedLabel.h"

#include <QHBoxLayout>

namespace tavlen {

SectionLabel::SectionLabel(const QString& title, std::optional<QString> caption, const ThemeColor& tint,
                           QWidget* parent)
    : QWidget(parent),
      title_(new ThemedLabel(title, CTTheme::bodyEmphasis(), CTTheme::primaryText())),
      caption_(new ThemedLabel(QString(), CTTheme::caption2Font(), CTTheme::tertiaryText())) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(title_);
    layout->addStretch(1);
    layout->addWidget(caption_);
    setTint(tint);
    setCaption(std::move(caption));
}

QString SectionLabel::title() const {
    return title_->text();
}

std::optional<QString> SectionLabel::caption() const {
    // A label in a window not yet shown is not visible, yet isHidden() is false for it, so its
    // caption is still reported. An empty string counts as a caption too.
    if (caption_->isHidden()) {
        return std::nullopt;
    }
    return caption_->text();
}

void SectionLabel::setCaption(std::optional<QString> caption) {
    caption_->setText(caption.value_or(QString()));
    caption_->setVisible(caption.has_value());
}

void SectionLabel::setTint(const ThemeColor& tint) {
    title_->setColor(tint);
}

}  // namespace tavlen
