/*
 * Keeps an optional message and derives what is shown from it. setFeedback stores it first and
 * then updates visibility, symbol, text and colours; a theme change repeats just the colouring.
 * Until the first message the label is hidden.
 */
#include "ui/settings/SettingsFeedbackLabel.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"

#include <QHBoxLayout>

namespace tavlen {

namespace {

const DynamicColor& tintOf(SettingsFeedback::Style style) {
    return style == SettingsFeedback::Style::success ? CTTheme::green() : CTTheme::warning();
}

}  // namespace

SettingsFeedbackLabel::SettingsFeedbackLabel(QWidget* parent) : QWidget(parent) {
    symbol_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"));
    symbol_->setFont(CTTheme::caption());
    message_ = new ThemedLabel({}, CTTheme::caption(), CTTheme::green());
    message_->setWordWrap(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->addWidget(symbol_, 0, Qt::AlignTop);
    layout->addWidget(message_, 1);
    // The symbol is given a colour already resolved for the current theme, so it has to be set
    // again when the theme changes.
    connect(&ThemeAppearance::instance(), &ThemeAppearance::changed, this, &SettingsFeedbackLabel::recolour);
    setVisible(false);
}

QString SettingsFeedbackLabel::text() const {
    return feedback_ ? feedback_->message : QString();
}

void SettingsFeedbackLabel::setFeedback(const std::optional<SettingsFeedback>& feedback) {
    feedback_ = feedback;
    setVisible(feedback.has_value());
    // Clearing leaves the old text in the hidden labels; text() reads feedback_ and so returns an
    // empty string.
    if (!feedback)
        return;
    symbol_->setSymbol(feedback->style == SettingsFeedback::Style::success
                           ? QStringLiteral("checkmark.circle.fill")
                           : QStringLiteral("exclamationmark.triangle.fill"));
    message_->setText(feedback->message);
    setAccessibleName(feedback->message);
    recolour();
}

void SettingsFeedbackLabel::recolour() {
    // A theme change can arrive with no message, and then there is no style to pick a colour from.
    if (!feedback_)
        return;
    symbol_->setSymbolColor(themed(tintOf(feedback_->style)));
    message_->setColor(tintOf(feedback_->style));
}

}  // namespace tavlen
