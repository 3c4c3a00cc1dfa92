/*
 * Stacks an optional title over the content and paints the rounded card behind both. The title is
 * converted once, in the constructor, so shownTitle() returns the converted form.
 */
#include "ui/kit/SettingCard.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"

#include <QPainter>
#include <QRegularExpression>
#include <QVBoxLayout>

namespace tavlen {

SettingCard::SettingCard(std::optional<QString> title, QWidget* content, QWidget* parent)
    : QWidget(parent), content_(content) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(12);
    // Without a title no label is made and title_ stays null, which shownTitle() tests.
    if (title) {
        title_ = new ThemedLabel(capitalisedWords(*title), CTTheme::title(), CTTheme::primaryText());
        layout->addWidget(title_);
    }
    layout->addWidget(content_);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
}

QString SettingCard::shownTitle() const {
    return title_ ? title_->text() : QString();
}

QString SettingCard::capitalisedWords(const QString& text) {
    // Lowering everything first leaves only word starts to raise. Any character other than a
    // letter or digit ends a word, so "e-mail TONES" gives "E-Mail Tones"; a leading digit uses up
    // the word start, so "2ND" gives "2nd".
    QString result = text.toLower();
    bool atWordStart = true;
    for (QChar& character : result) {
        if (character.isLetterOrNumber()) {
            if (atWordStart) {
                character = character.toUpper();
            }
            atWordStart = false;
        } else {
            atWordStart = true;
        }
    }
    return result;
}

void SettingCard::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    paintRounded(painter, QRectF(rect()), 14, themed(CTTheme::cardBackground()), themed(CTTheme::hairline()));
}

}  // namespace tavlen
