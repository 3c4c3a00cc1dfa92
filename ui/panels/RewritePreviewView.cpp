#include "ui/panels/RewritePreviewView.h"

#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/PanelCard.h"
#include "ui/kit/ScaleFadeEffect.h"
#include "ui/kit/SectionLabel.h"
#include "ui/kit/Shimmer.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneIconChip.h"
#include "ui/panels/CharacterCount.h"
#include "ui/panels/KeyNumber.h"
#include "ui/panels/RetoneChip.h"
#include "ui/panels/StreamingText.h"
#include "ui/panels/TextPane.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollArea>
#include <QVBoxLayout>

namespace tavlen {
namespace {

using Kind = RewriteState::Kind;
using Variant = CTButtonStyle::Variant;

const QList<qreal> shimmerWidths{1.0, 0.92, 0.78, 0.96, 0.6};
constexpr int resultMinimumHeight = 80;

// The tinted box around the result; its tint follows the state.
class ResultBox : public QWidget {
public:
    explicit ResultBox(std::function<QColor()> tint) : tint_(std::move(tint)) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QColor tint = tint_();
        paintRounded(painter, QRectF(rect()), 10, withOpacity(tint, 0.07), withOpacity(tint, 0.22));
    }

private:
    std::function<QColor()> tint_;
};

// The recessed box around the original text.
class InsetBox : public QWidget {
protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        paintRounded(painter, QRectF(rect()), 10, themed(CTTheme::insetBackground()),
                     themed(CTTheme::divider()));
    }
};

// Widgets added to an already visible parent stay hidden until shown.
void showChildren(QWidget* parent) {
    for (QWidget* child : parent->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
        child->show();
    }
}

// The result area's height before the first text: the shimmer's five bars, at least 80.
int awaitingHeight() {
    return std::max(resultMinimumHeight,
                    static_cast<int>(shimmerWidths.size() * ShimmerLines::barHeight +
                                     (shimmerWidths.size() - 1) * ShimmerLines::barSpacing));
}

QString count(const QString& text) {
    return QString::number(characterCount(text));
}

QWidget* failureContent(const QString& message) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* symbol = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"), QString(), 16);
    symbol->setSymbolColor(themed(CTTheme::danger()));
    layout->addWidget(symbol, 0, Qt::AlignTop);
    auto* text = new ThemedLabel(message, CTTheme::bodyFont(QFont::Medium), CTTheme::primaryText());
    text->setWordWrap(true);
    text->setObjectName(QStringLiteral("failureMessage"));
    layout->addWidget(text, 1, Qt::AlignTop);
    row->setMinimumHeight(resultMinimumHeight);
    return row;
}

}  // namespace

RewritePreviewView::RewritePreviewView(Content content, Callbacks callbacks, QWidget* parent, UiClock& clock)
    : QWidget(parent),
      content_(std::move(content)),
      callbacks_(std::move(callbacks)),
      clock_(clock),
      card_(new PanelCard(460, 20, 16, nullptr, clock)),
      transition_(clock) {
    setObjectName(QStringLiteral("rewritePreview"));
    card_->hostIn(this);
    buildHeader();
    buildOriginal();
    buildResult();
    retoneSection_ = new QWidget;
    card_->column()->addWidget(retoneSection_);
    actionRow_ = new QWidget;
    card_->column()->addWidget(actionRow_);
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
    closeButton_ = CTButton::withSymbol({Variant::icon, std::nullopt, CTButtonStyle::Role::none},
                                        QStringLiteral("xmark.circle.fill"), 18);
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
    boxLayout->addWidget(originalText_);
    section->addWidget(box);
    card_->column()->addLayout(section);
}

void RewritePreviewView::buildResult() {
    auto* section = new QVBoxLayout;
    section->setSpacing(6);
    resultLabel_ = new SectionLabel(tr("Rewrite"), std::nullopt, CTTheme::accent());
    section->addWidget(resultLabel_);
    resultBox_ = new ResultBox([this] { return resultTint(); });
    resultLayout_ = new QVBoxLayout(resultBox_);
    resultLayout_->setContentsMargins(12, 12, 12, 12);
    section->addWidget(resultBox_);
    card_->column()->addLayout(section);
}

QColor RewritePreviewView::resultTint() const {
    return content_.state.kind() == Kind::failure ? themed(CTTheme::danger()) : tint(content_.tone);
}

void RewritePreviewView::apply(Content content) {
    const bool firstApply = !shownKind_.has_value();
    const bool toneChanged = firstApply || content.tone != content_.tone;
    const bool finalChanged = !firstApply && content.state.isFinal() != content_.state.isFinal();
    const bool tonesChanged = firstApply || toneChanged || content.enabledTones != content_.enabledTones;
    const bool actionsChanged = firstApply || content.state.kind() != content_.state.kind() ||
                                content.state.canUpgrade() != content_.state.canUpgrade();
    content_ = std::move(content);

    if (toneChanged) {
        rebuildHeader();
    }
    originalText_->setPlainTextIfChanged(content_.originalText);
    originalLabel_->setCaption(originalCaption());
    resultLabel_->setTint(resultTint());
    rebuildResultContent(finalChanged && !ThemeAppearance::instance().reduceMotion());
    if (tonesChanged) {
        rebuildRetone();
    }
    if (actionsChanged) {
        rebuildActions();
    }
    resultBox_->update();
}

void RewritePreviewView::rebuildHeader() {
    headerChip_->setTone(content_.tone);
    headerChip_->setAccessibleName(tr("%1 tone").arg(title(content_.tone)));
    headerTitle_->setText(title(content_.tone));
    headerSubtitle_->setText(subtitle(content_.tone));
}

std::optional<QString> RewritePreviewView::captionFor(const QString& originalText,
                                                      const RewriteState& state) {
    switch (state.kind()) {
        case Kind::streaming:
            if (state.text().isEmpty()) {
                return std::nullopt;
            }
            return count(state.text()) + QStringLiteral(" chars");
        case Kind::success:
            return count(originalText) + QStringLiteral(" -> ") + count(state.text()) +
                   QStringLiteral(" chars");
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
    return count(content_.originalText) + QStringLiteral(" chars");
}

void RewritePreviewView::rebuildResultContent(bool animate) {
    const RewriteState& state = content_.state;
    resultLabel_->setCaption(captionFor(content_.originalText, state));
    if (state.kind() == Kind::streaming && !state.text().isEmpty() && streaming_ &&
        shownKind_ == Kind::streaming && resultContent_ == streaming_) {
        streaming_->setTone(content_.tone);
        streaming_->setText(state.text());
        return;
    }
    if (state.awaitsText() && resultContent_ && qobject_cast<ShimmerLines*>(resultContent_) &&
        static_cast<ShimmerLines*>(resultContent_)->tone() == content_.tone) {
        shownKind_ = state.kind();
        return;
    }
    if (resultContent_) {
        resultContent_->hide();
        resultContent_->deleteLater();
        streaming_ = nullptr;
    }
    if (state.awaitsText()) {
        auto* shimmer = new ShimmerLines(content_.tone, shimmerWidths, nullptr, clock_);
        shimmer->setMinimumHeight(awaitingHeight());
        resultContent_ = shimmer;
    } else if (state.kind() == Kind::streaming) {
        // As tall as the shimmer it replaces: the panel keeps its size while text streams in.
        streaming_ = new StreamingText(content_.tone, awaitingHeight(), awaitingHeight(), nullptr, clock_);
        streaming_->setText(state.text());
        resultContent_ = streaming_;
    } else if (state.kind() == Kind::success) {
        auto* pane = new TextPane(CTTheme::body(), CTTheme::primaryText(), 0, 160);
        pane->setPlainText(state.text());
        resultContent_ = pane;
    } else {
        resultContent_ = failureContent(state.text());
    }
    resultContent_->setObjectName(QStringLiteral("resultContent"));
    resultLayout_->addWidget(resultContent_);
    resultContent_->show();
    shownKind_ = state.kind();
    if (animate) {
        auto* effect = new ScaleFadeEffect(resultContent_);
        effect->setOpacity(0);
        resultContent_->setGraphicsEffect(effect);
        QWidget* target = resultContent_;
        transition_.start(
            CTTheme::appearAnimation, [effect](double t) { effect->setOpacity(t); },
            [target] { target->setGraphicsEffect(nullptr); });
    }
}

void RewritePreviewView::rebuildRetone() {
    for (QWidget* chip : chips_) {
        chip->deleteLater();
    }
    chips_.clear();
    delete retoneSection_->layout();
    qDeleteAll(retoneSection_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    retoneSection_->setVisible(content_.enabledTones.size() >= 2);
    if (content_.enabledTones.size() < 2) {
        return;
    }
    auto* column = new QVBoxLayout(retoneSection_);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(4);
    auto* label = new ThemedLabel(tr("Try another tone"), CTTheme::caption(), CTTheme::secondaryText());
    label->setTextOpacity(0.9);
    column->addWidget(label);
    auto* scroll = new QScrollArea;
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setWidgetResizable(true);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea, QScrollArea > QWidget > QWidget { background: transparent; }"));
    auto* strip = new QWidget;
    auto* row = new QHBoxLayout(strip);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(6);
    for (qsizetype i = 0; i < content_.enabledTones.size(); ++i) {
        const RewriteTone tone = content_.enabledTones[i];
        auto* chip = new RetoneChip(tone, static_cast<int>(i) + 1, tone == content_.tone);
        connect(chip, &RetoneChip::clicked, this, [this, tone] { callbacks_.onRetone(tone); });
        row->addWidget(chip);
        chips_ << chip;
    }
    row->addStretch(1);
    scroll->setWidget(strip);
    scroll->setFixedHeight(strip->sizeHint().height());
    column->addWidget(scroll);
    showChildren(retoneSection_);
}

CTButton* RewritePreviewView::addAction(CTButton* button) {
    actionRow_->layout()->addWidget(button);
    actions_ << button;
    return button;
}

void RewritePreviewView::rebuildActions() {
    delete actionRow_->layout();
    qDeleteAll(actionRow_->findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
    actions_.clear();
    actionCaption_ = nullptr;
    auto* row = new QHBoxLayout(actionRow_);
    row->setContentsMargins(0, 0, 0, 0);
    const CTButtonStyle secondary{Variant::secondary, std::nullopt, CTButtonStyle::Role::none};
    const CTButtonStyle primary{Variant::primary, std::nullopt, CTButtonStyle::Role::none};
    const RewriteState& state = content_.state;
    switch (state.kind()) {
        case Kind::success: {
            row->setSpacing(12);
            row->addStretch(1);
            const QString text = state.text();
            auto* copy = addAction(CTButton::withShortcut(secondary, tr("Copy"), tr("Ctrl+C")));
            copy->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_C));
            connect(copy, &CTButton::clicked, this, [this, text] { callbacks_.onCopy(text); });
            auto* regenerate = addAction(CTButton::withShortcut(secondary, tr("Regenerate"), tr("Ctrl+R")));
            regenerate->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
            connect(regenerate, &CTButton::clicked, this, [this] { callbacks_.onRegenerate(); });
            auto* replace = addAction(CTButton::withShortcut(primary, tr("Replace"), tr("Ctrl+Return")));
            replace->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_Return));
            connect(replace, &CTButton::clicked, this, [this, text] { callbacks_.onReplace(text); });
            break;
        }
        case Kind::failure: {
            row->setSpacing(12);
            row->addStretch(1);
            auto* cancel = addAction(CTButton::withShortcut(secondary, tr("Cancel"), tr("Esc")));
            cancel->setKeyboardShortcut(QKeySequence(Qt::Key_Escape));
            connect(cancel, &CTButton::clicked, this, [this] { callbacks_.onCancel(); });
            if (state.canUpgrade()) {
                auto* upgrade = addAction(
                    CTButton::withSymbol(primary, QStringLiteral("arrow.up.right.square"), 0, tr("Upgrade")));
                connect(upgrade, &CTButton::clicked, this, [this] { callbacks_.onUpgrade(); });
            } else {
                auto* retry = addAction(CTButton::withShortcut(primary, tr("Retry"), tr("Ctrl+R")));
                retry->setKeyboardShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
                connect(retry, &CTButton::clicked, this, [this] { callbacks_.onRegenerate(); });
            }
            break;
        }
        case Kind::loading:
        case Kind::streaming: {
            row->setSpacing(8);
            actionCaption_ =
                new ThemedLabel(tr("Rewriting..."), CTTheme::caption(), CTTheme::secondaryText());
            row->addWidget(actionCaption_);
            row->addStretch(1);
            auto* stop = addAction(CTButton::withShortcut(secondary, tr("Stop"), tr("Esc")));
            stop->setKeyboardShortcut(QKeySequence(Qt::Key_Escape));
            connect(stop, &CTButton::clicked, this, [this] { callbacks_.onCancel(); });
            break;
        }
    }
    showChildren(actionRow_);
}

QList<CTButton*> RewritePreviewView::actionButtons() const {
    return actions_;
}

QList<QWidget*> RewritePreviewView::retoneChips() const {
    return chips_;
}

QString RewritePreviewView::actionCaption() const {
    return actionCaption_ ? actionCaption_->text() : QString();
}

bool RewritePreviewView::handleKey(const QKeyEvent& event) {
    if (triggerButtonShortcut(this, event)) {
        return true;
    }
    if (event.text().isEmpty()) {
        return false;
    }
    const std::optional<int> number = parseKeyNumber(event.text());
    if (!number || *number < 1 || *number > content_.enabledTones.size()) {
        return false;
    }
    callbacks_.onRetone(content_.enabledTones[*number - 1]);
    return true;
}

void RewritePreviewView::keyPressEvent(QKeyEvent* event) {
    event->setAccepted(handleKey(*event));
}

void RewritePreviewView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    card_->appear();
}

}  // namespace tavlen
