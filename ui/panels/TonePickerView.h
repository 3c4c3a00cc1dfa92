// The keyboard-driven card that lists the enabled tones after a selection was captured. It only
// reports: onSelect with the chosen tone, onCancel on Escape; whoever hosts it closes it.
// Arrows move the highlight (wrapping), digits 1..n pick a row, Return picks the highlighted row,
// hovering a row highlights it.
#pragma once

#include "model/RewriteTone.h"
#include "ui/kit/Motion.h"

#include <QList>
#include <QWidget>

#include <functional>

class QKeyEvent;

namespace tavlen {

class PanelCard;
class ThemedLabel;
class ToneList;
class ToneRow;

class TonePickerView : public QWidget {
    Q_OBJECT

public:
    // `tones` is never empty: at least one tone stays enabled.
    TonePickerView(QList<RewriteTone> tones, std::function<void(RewriteTone)> onSelect,
                   std::function<void()> onCancel, int initialHighlight, QWidget* parent = nullptr,
                   UiClock& clock = systemUiClock());

    int highlighted() const { return highlighted_; }
    const QList<ToneRow*>& rows() const { return rows_; }
    QString footerText() const;
    PanelCard* card() const { return card_; }

    // Returns whether the key was handled; an unhandled key is passed on.
    bool handleKey(const QKeyEvent& event);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void moveHighlight(int index, bool animated);

    QList<RewriteTone> tones_;
    std::function<void(RewriteTone)> onSelect_;
    std::function<void()> onCancel_;
    int initialHighlight_;
    int highlighted_ = 0;
    bool shown_ = false;
    PanelCard* card_;
    ToneList* list_;
    QList<ToneRow*> rows_;
    ThemedLabel* footer_;
};

// The column of rows with the highlight that slides between them.
class ToneList : public QWidget {
    Q_OBJECT

public:
    explicit ToneList(UiClock& clock, QWidget* parent = nullptr);

    void addRow(ToneRow* row);
    // Moves the highlight to `row`, sliding from where it is when `animated`.
    void highlight(ToneRow* row, bool animated);
    QRectF highlightRect() const { return highlightRect_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    ToneRow* target_ = nullptr;
    QRectF highlightRect_;
    Motion motion_;
};

}  // namespace tavlen
