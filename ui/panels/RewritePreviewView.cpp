/*
 * Assembles the preview card and keeps its parts in step with the content the host supplies. The
 * constructor builds the parts once; after that apply compares the new content with the last and
 * updates what changed, while open starts another rewrite by resetting applied_, which makes apply
 * refresh the parts in full. Input travels the other way: buttons, chips and digit keys end in
 * callbacks_, which are looked up in this object when used, so the set that open installs also
 * serves buttons already built.
 */
#include "ui/panels/RewritePreviewView.h"

#include "model/CharacterCount.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/PanelCard.h"
#include "ui/kit/SectionLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/panels/KeyNumber.h"
#include "ui/panels/PreviewActionRow.h"
#include "ui/panels/PreviewResultArea.h"
#include "ui/panels/RetoneSection.h"
#include "ui/panels/TextPane.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {
namespace {

using Kind = RewriteState::Kind;

// The recessed box around the original text.
class InsetBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 10, themed(CTTheme::insetBackground()),
                     themed(CTTheme::divider()));
    }
};

QString characters(qsizetype count) {
    return QString::number(count) + QStringLiteral(" chars");
}

}  // namespace

RewritePreviewView::RewritePreviewView(Content content, Callbacks callbacks, QWidget* parent, UiClock& clock)
    : QWidget(parent),
      content_(std::move(content)),
      callbacks_(std::move(callbacks)),
      card_(new PanelCard(460, 20, 16, nullptr, clock)),
      result_(new PreviewResultArea(clock)),
      retone_(new RetoneSection([this](RewriteTone tone) { callbacks_.onRetone(tone); })),
      actions_(new PreviewActionRow(callbacks_)) {
    setObjectName(QStringLiteral("rewritePreview"));
    card_->hostIn(this);
    buildHeader();
    buildOriginal();
    buildResult();
    card_->column()->addWidget(retone_);
    card_->column()->addWidget(actions_);
    // Passes a copy of content_ back in. It would compare as equal to itself, so this run relies
    // on apply taking the first content as changed.
    apply(content_);
}

void RewritePreviewView::buildHeader() {
    auto* header = new QHBoxLayout;
    header->setSpacing(9);
    headerChip_ = new ToneIconChip(content_.tone, 32, false);
    header->addWidget(headerChip_);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(1);
    headerTitle_ = new ThemedLabel(QString(), CTTheme::headline(), CTTheme::primaryText());
    headerSubtitle_ = new ThemedLabel(QString(), CTTheme::caption(), CTTheme::secondaryText());
    titles->addWidget(headerTitle_);
    titles->addWidget(headerSubtitle_);
    header->addLayout(titles);
    header->addStretch(1);
    closeButton_ =
        CTButton::withSymbol({CTButtonStyle::Variant::icon, std::nullopt, CTButtonStyle::Role::none},
                             QStringLiteral("xmark.circle.fill"), 18);
    // Stop and Cancel in the action row use Escape as well; they and this button call onCancel, so
    // the outcome is the same whichever one takes the key.
    closeButton_->setKeyboardShortcut(QKeySequence(Qt::Key_Escape));
    closeButton_->setToolTip(tr("Close (Esc)"));
    closeButton_->setAccessibleName(tr("Close"));
    connect(closeButton_, &CTButton::clicked, this, [this] { callbacks_.onCancel(); });
    header->addWidget(closeButton_, 0, Qt::AlignTop);
    card_->column()->addLayout(header);
}

void RewritePreviewView::buildOriginal() {
    auto* section = new QVBoxLayout;
    section->setSpacing(4);
    originalLabel_ = new SectionLabel(tr("Original"), QString(), CTTheme::secondaryText());
    section->addWidget(originalLabel_);
    auto* box = new InsetBox;
    auto* boxLayout = new QVBoxLayout(box);
    boxLayout->setContentsMargins(12, 12, 12, 12);
    originalText_ = new TextPane(CTTheme::callout(), CTTheme::secondaryText(), 0, 56);
    originalText_->setObjectName(QStringLiteral("originalText"));
    boxLayout->addWidget(originalText_);
    section->addWidget(box);
    card_->column()->addLayout(section);
}

void RewritePreviewView::buildResult() {
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    resultLabel_ = new SectionLabel(tr("Rewrite"), std::nullopt, CTTheme::accent());
    section->addWidget(resultLabel_);
    section->addWidget(result_);
    card_->column()->addLayout(section);
}

void RewritePreviewView::apply(Content content) {
    // The comparisons below need the previous content_, so they come before the move.
    const bool first = !applied_;
    // The host hands over the same shared text with every update: comparing it costs nothing.
    const bool originalChanged = first || content.originalText != content_.originalText;
    const bool toneChanged = first || content.tone != content_.tone;
    // First content never counts as a switch to or from a final state, so it appears without a
    // fade.
    const bool finalChanged = !first && content.state.isFinal() != content_.state.isFinal();
    // The current tone is marked on a chip, so a new tone alone also calls for new chips.
    const bool tonesChanged = toneChanged || content.enabledTones != content_.enabledTones;
    // The offer counts too: a failure that goes from retry to logIn keeps its kind but needs
    // another button. Streamed text alone leaves the buttons untouched.
    const bool stageChanged = first || content.state.kind() != content_.state.kind() ||
                              content.state.offer() != content_.state.offer();
    content_ = std::move(content);
    applied_ = true;

    if (toneChanged) {
        showTone();
    }
    // Comes before the result caption, which uses the character count stored by showOriginal.
    if (originalChanged) {
        showOriginal();
    }
    // Must run before the next two calls: titleColour reads the kind stored here, and the caption
    // counts the streamed text just shown.
    result_->showState(content_.state, content_.tone,
                       finalChanged && !ThemeAppearance::instance().reduceMotion());
    resultLabel_->setTint(result_->titleColour());
    resultLabel_->setCaption(resultCaptionFor(content_.state));
    if (tonesChanged) {
        retone_->setTones(content_.enabledTones, content_.tone);
    }
    if (stageChanged) {
        actions_->showFor(content_.state);
    }
}

// Callbacks are swapped before the new content is applied, and result_ is cleared so that an equal
// state and tone still build fresh content.
void RewritePreviewView::open(Content content, Callbacks callbacks) {
    callbacks_ = std::move(callbacks);
    card_->resetAppear();
    result_->clear();
    applied_ = false;
    apply(std::move(content));
    // An already visible view gets no show event, so the card's entrance starts here; otherwise
    // showEvent starts it.
    if (isVisible()) {
        card_->appear();
    }
}

// Set once for a rewrite, not with each streamed update: back at the top, nothing selected.
void RewritePreviewView::showOriginal() {
    originalText_->setText(content_.originalText);
    originalCharacters_ = characterCount(content_.originalText);
    originalLabel_->setCaption(originalCaption());
}

void RewritePreviewView::showTone() {
    headerChip_->setTone(content_.tone);
    headerChip_->setAccessibleName(tr("%1 tone").arg(title(content_.tone)));
    headerTitle_->setText(title(content_.tone));
    headerSubtitle_->setText(subtitle(content_.tone));
}

// The streamed text is counted as it comes; the final text once, when it arrives.
std::optional<QString> RewritePreviewView::resultCaptionFor(const RewriteState& state) const {
    switch (state.kind()) {
        case Kind::streaming:
            if (state.text().isEmpty()) {
                return std::nullopt;
            }
            // Asks the result area for its count instead of counting state.text() here.
            return characters(result_->streamedCharacterCount());
        case Kind::success:
            // An original of 120 characters and a rewrite of 98 give "120 -> 98 chars".
            return QString::number(originalCharacters_) + QStringLiteral(" -> ") +
                   characters(characterCount(state.text()));
        case Kind::loading:
        case Kind::failure:
            return std::nullopt;
    }
    return std::nullopt;
}

std::optional<QString> RewritePreviewView::resultCaption() const {
    return resultLabel_->caption();
}

QString RewritePreviewView::originalCaption() const {
    return characters(originalCharacters_);
}

QWidget* RewritePreviewView::resultContent() const {
    return result_->content();
}

// The pointers last until the action row is next rebuilt, which deletes its buttons.
QList<CTButton*> RewritePreviewView::actionButtons() const {
    return actions_->buttons();
}

QList<QWidget*> RewritePreviewView::retoneChips() const {
    return retone_->chips();
}

QString RewritePreviewView::actionCaption() const {
    return actions_->caption();
}

bool RewritePreviewView::handleKey(const QKeyEvent& event) {
    // Button shortcuts come first; a digit is looked at only when none took the key.
    if (triggerButtonShortcut(this, event)) {
        return true;
    }
    if (event.text().isEmpty()) {
        return false;
    }
    const std::optional<int> number = parseKeyNumber(event.text());
    // With three tones, "2" picks index 1, while "0", "-1" and "4" are refused here, so the index
    // below stays in range.
    if (!number || *number < 1 || *number > content_.enabledTones.size()) {
        return false;
    }
    callbacks_.onRetone(content_.enabledTones[*number - 1]);
    return true;
}

void RewritePreviewView::keyPressEvent(QKeyEvent* event) {
    // A key left unaccepted goes on to the parent widget.
    event->setAccepted(handleKey(*event));
}

void RewritePreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    card_->appear();
}

}  // namespace tavlen
