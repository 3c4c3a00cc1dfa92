// The floating card in which a rewrite is watched and acted on: the tone, the original text, the
// result (shimmer, streaming text, final text or error), chips to rewrite in another tone, and the
// buttons of the current stage. It owns no rewrite logic: everything goes out through the
// callbacks and comes in through apply(), which the host calls with new content for every change.
// One view serves rewrite after rewrite: open() starts each one as a newly built view would.
#pragma once

#include "ui/kit/Motion.h"
#include "ui/panels/PreviewContent.h"

#include <QWidget>

#include <optional>

class QKeyEvent;

namespace tavlen {

class CTButton;
class PanelCard;
class PreviewActionRow;
class PreviewResultArea;
class RetoneSection;
class SectionLabel;
class TextPane;
class ThemedLabel;
class ToneIconChip;

class RewritePreviewView : public QWidget {
    Q_OBJECT

public:
    using Content = RewritePreviewContent;
    using Callbacks = RewritePreviewCallbacks;

    RewritePreviewView(Content content, Callbacks callbacks, QWidget* parent = nullptr,
                       UiClock& clock = systemUiClock());

    // Shows new content; the appear animation is not played again.
    void apply(Content content);
    // Starts showing another rewrite: nothing of the one shown before stays (its text, scroll
    // positions, buttons or chips), and the appear animation plays again, now if the view is shown,
    // otherwise when it is.
    void open(Content content, Callbacks callbacks);
    const Content& content() const { return content_; }

    PanelCard* card() const { return card_; }
    std::optional<QString> resultCaption() const;
    QString originalCaption() const;
    // The action row's buttons, left to right, and the chips of the re-tone row (empty when the
    // row is hidden).
    QList<CTButton*> actionButtons() const;
    QList<QWidget*> retoneChips() const;
    CTButton* closeButton() const { return closeButton_; }
    // The widget that shows the result for the current state.
    QWidget* resultContent() const;
    QString actionCaption() const;

    bool handleKey(const QKeyEvent& event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildOriginal();
    void buildResult();
    void showOriginal();
    void showTone();
    std::optional<QString> resultCaptionFor(const RewriteState& state) const;

    Content content_;
    Callbacks callbacks_;
    bool applied_ = false;
    PanelCard* card_;
    ToneIconChip* headerChip_ = nullptr;
    ThemedLabel* headerTitle_ = nullptr;
    ThemedLabel* headerSubtitle_ = nullptr;
    CTButton* closeButton_ = nullptr;
    SectionLabel* originalLabel_ = nullptr;
    TextPane* originalText_ = nullptr;
    qsizetype originalCharacters_ = 0;
    SectionLabel* resultLabel_ = nullptr;
    PreviewResultArea* result_;
    RetoneSection* retone_;
    PreviewActionRow* actions_;
};

}  // namespace tavlen
