// The floating card in which a rewrite is watched and acted on: the tone, the original text, the
// result (shimmer, streaming text, final text or error), chips to rewrite in another tone, and the
// buttons of the current stage. It owns no rewrite logic: everything goes out through the
// callbacks and comes in through apply(), which the host calls with new content for every change.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/Motion.h"
#include "ui/panels/RewriteState.h"

#include <QList>
#include <QWidget>

#include <functional>
#include <optional>

class QKeyEvent;
class QVBoxLayout;

namespace tavlen {

class CTButton;
class PanelCard;
class SectionLabel;
class StreamingText;
class TextPane;
class ThemedLabel;
class ToneIconChip;

class RewritePreviewView : public QWidget {
    Q_OBJECT

public:
    struct Content {
        QString originalText;
        RewriteTone tone;
        RewriteState state;
        QList<RewriteTone> enabledTones;
    };

    struct Callbacks {
        std::function<void(const QString&)> onReplace;
        std::function<void()> onRegenerate;
        std::function<void()> onCancel;
        std::function<void(const QString&)> onCopy;
        std::function<void()> onUpgrade;
        std::function<void(RewriteTone)> onRetone;
    };

    RewritePreviewView(Content content, Callbacks callbacks, QWidget* parent = nullptr,
                       UiClock& clock = systemUiClock());

    // Shows new content; the appear animation is not played again.
    void apply(Content content);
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
    QWidget* resultContent() const { return resultContent_; }
    QString actionCaption() const;

    bool handleKey(const QKeyEvent& event);

    static std::optional<QString> captionFor(const QString& originalText, const RewriteState& state);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void buildHeader();
    void buildOriginal();
    void buildResult();
    void rebuildHeader();
    void rebuildResultContent(bool animate);
    void rebuildRetone();
    void rebuildActions();
    CTButton* addAction(CTButton* button);
    QColor resultTint() const;

    Content content_;
    Callbacks callbacks_;
    UiClock& clock_;
    PanelCard* card_;
    ToneIconChip* headerChip_ = nullptr;
    ThemedLabel* headerTitle_ = nullptr;
    ThemedLabel* headerSubtitle_ = nullptr;
    CTButton* closeButton_ = nullptr;
    SectionLabel* originalLabel_ = nullptr;
    TextPane* originalText_ = nullptr;
    SectionLabel* resultLabel_ = nullptr;
    QWidget* resultBox_ = nullptr;
    QVBoxLayout* resultLayout_ = nullptr;
    QWidget* resultContent_ = nullptr;
    StreamingText* streaming_ = nullptr;
    QWidget* retoneSection_ = nullptr;
    QWidget* actionRow_ = nullptr;
    ThemedLabel* actionCaption_ = nullptr;
    QList<CTButton*> actions_;
    QList<QWidget*> chips_;
    std::optional<RewriteState::Kind> shownKind_;
    Motion transition_;
};

}  // namespace tavlen
