// The preview's result box: a shimmer while nothing has arrived, the text as it streams in, the
// final text, or the error, on a box tinted with the tone's colour (red for a failure). Streamed
// updates change the text in place; a change to or from a final state fades the new content in.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/Motion.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/panels/RewriteState.h"

#include <QWidget>

#include <optional>

class QVBoxLayout;

namespace tavlen {

class StreamingText;

class PreviewResultArea : public QWidget {
    Q_OBJECT

public:
    explicit PreviewResultArea(UiClock& clock, QWidget* parent = nullptr);

    void showState(const RewriteState& state, RewriteTone tone, bool fadeIn);
    // Forgets what it shows: the next state builds its content anew.
    void clear();
    QWidget* content() const { return content_; }
    // The user-perceived characters of the streamed text shown; 0 while none is.
    qsizetype streamedCharacterCount() const;
    QColor tint() const;
    // The section title's colour: the danger colour for a failure, the tone's text colour otherwise.
    ThemeColor titleColour() const;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool updateInPlace(const RewriteState& state, RewriteTone tone);
    QWidget* makeContent(const RewriteState& state, RewriteTone tone);

    UiClock& clock_;
    QVBoxLayout* layout_;
    QWidget* content_ = nullptr;
    StreamingText* streaming_ = nullptr;
    std::optional<RewriteState::Kind> kind_;
    RewriteTone tone_ = RewriteTone::polish;
    Motion fade_;
};

}  // namespace tavlen
