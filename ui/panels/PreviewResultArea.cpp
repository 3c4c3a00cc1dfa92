/*
 * Holds one content widget inside a tinted, rounded box and decides for each state whether to keep
 * or replace it. showState first asks updateInPlace; if that declines, the old widget is retired
 * and makeContent builds the next one. kind_ and tone_ remember what is shown: they drive the tint
 * and title colour, and an empty kind_ forces a rebuild. streaming_ points at the content only
 * while that is a StreamingText.
 */
#include "ui/panels/PreviewResultArea.h"

#include "ui/kit/CTTheme.h"
#include "ui/kit/Painting.h"
#include "ui/kit/ScaleFadeEffect.h"
#include "ui/kit/Shimmer.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ThemedLabel.h"
#include "ui/kit/ToneText.h"
#include "ui/panels/StreamingText.h"
#include "ui/panels/TextPane.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QVBoxLayout>

namespace tavlen {
namespace {

using Kind = RewriteState::Kind;

const QList<qreal> shimmerWidths{1.0, 0.92, 0.78, 0.96, 0.6};
constexpr int minimumHeight = 80;

// The height before the first text: the shimmer's five bars, at least 80.
int awaitingHeight() {
    const auto bars = static_cast<qreal>(shimmerWidths.size());
    return std::max(minimumHeight,
                    static_cast<int>(bars * ShimmerLines::barHeight + (bars - 1) * ShimmerLines::barSpacing));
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
    row->setMinimumHeight(minimumHeight);
    return row;
}

}  // namespace

PreviewResultArea::PreviewResultArea(UiClock& clock, QWidget* parent)
    : QWidget(parent), clock_(clock), layout_(new QVBoxLayout(this)), fade_(clock) {
    layout_->setContentsMargins(12, 12, 12, 12);
}

qsizetype PreviewResultArea::streamedCharacterCount() const {
    return streaming_ ? streaming_->characterCount() : 0;
}

// Reads the kind last shown, so it is current only after showState. The free function needs its
// namespace here, as this member hides it.
QColor PreviewResultArea::tint() const {
    return kind_ == Kind::failure ? themed(CTTheme::danger()) : tavlen::tint(tone_);
}

ThemeColor PreviewResultArea::titleColour() const {
    return kind_ == Kind::failure ? ThemeColor(CTTheme::danger()) : ThemeColor(toneText(tone_));
}

void PreviewResultArea::showState(const RewriteState& state, RewriteTone tone, bool fadeIn) {
    // Compared before tone_ is overwritten; without a kind there is nothing to update, whatever
    // the tone.
    const bool sameTone = kind_.has_value() && tone == tone_;
    tone_ = tone;
    update();
    if (sameTone && updateInPlace(state, tone)) {
        kind_ = state.kind();
        return;
    }
    // Hidden at once, so the layout gives it no room beside its successor, and deleted later from
    // the event loop.
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    // It pointed into the retired content; makeContent sets it again only for streamed text.
    streaming_ = nullptr;
    content_ = makeContent(state, tone);
    content_->setObjectName(QStringLiteral("resultContent"));
    layout_->addWidget(content_);
    content_->show();  // added to a parent that may already be visible
    kind_ = state.kind();
    if (fadeIn) {
        // Opacity starts at 0 so the content does not flash before the first step. The widget owns
        // the effect, and setting nullptr at the end deletes it, so settled content is painted
        // directly.
        auto* effect = new ScaleFadeEffect(content_);
        effect->setOpacity(0);
        content_->setGraphicsEffect(effect);
        QWidget* target = content_;
        fade_.start(
            CTTheme::appearAnimation, [effect](double t) { effect->setOpacity(t); },
            [target] { target->setGraphicsEffect(nullptr); });
    }
}

// The old widget stays in place until the next showState, which must rebuild because kind_ is
// empty.
void PreviewResultArea::clear() {
    fade_.stop();
    kind_.reset();
}

// Streamed text grows the text on screen; waiting goes on showing the same shimmer.
bool PreviewResultArea::updateInPlace(const RewriteState& state, RewriteTone tone) {
    if (state.kind() == Kind::streaming && !state.text().isEmpty() && streaming_) {
        streaming_->setTone(tone);
        streaming_->setText(state.text());
        return true;
    }
    return state.awaitsText() && qobject_cast<ShimmerLines*>(content_) != nullptr;
}

QWidget* PreviewResultArea::makeContent(const RewriteState& state, RewriteTone tone) {
    // Asked before the switch, so a state still waiting for text gets the shimmer whichever kind
    // it has.
    if (state.awaitsText()) {
        auto* shimmer = new ShimmerLines(tone, shimmerWidths, nullptr, clock_);
        shimmer->setMinimumHeight(awaitingHeight());
        return shimmer;
    }
    switch (state.kind()) {
        case Kind::streaming:
            // As tall as the shimmer it replaces: the panel keeps its size while text streams in.
            streaming_ = new StreamingText(tone, awaitingHeight(), awaitingHeight(), nullptr, clock_);
            streaming_->setText(state.text());
            return streaming_;
        case Kind::success: {
            auto* pane = new TextPane(CTTheme::body(), CTTheme::primaryText(), 0, 160);
            pane->setText(state.text());
            return pane;
        }
        // Loading is listed to complete the switch and shares the failure's exit.
        case Kind::failure:
        case Kind::loading:
            break;
    }
    return failureContent(state.text());
}

void PreviewResultArea::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    const QColor colour = tint();
    paintRounded(painter, QRectF(rect()), 10, withOpacity(colour, 0.07), withOpacity(colour, 0.22));
}

}  // namespace tavlen
