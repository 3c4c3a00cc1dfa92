// A floating panel that never activates: frameless, above other windows, shown without taking
// focus, so the user's application stays active and keeps its selection. It still receives the
// keys, through a keyboard grab held while it is shown; when another client keeps the keyboard
// grabbed, it activates instead and takes them through the focus. Keys that were on their way to
// it when it was hidden are dropped. Without a compositor its content is told to draw an opaque
// card.
#pragma once

#include "platform/KeyboardGrab.h"

#include <QWidget>

namespace tavlen {

class KeyablePanel : public QWidget {
    Q_OBJECT

public:
    explicit KeyablePanel(QSize firstSize, QWidget* parent = nullptr);

    // Replaces the hosted view (the previous one is deleted) and gives it the keyboard focus.
    void setContent(QWidget* content);
    QWidget* content() const { return content_; }
    // Sizes the panel to its content's fitting size.
    void fitToContent();

    // Shows the panel in front and grabs the keyboard for it.
    void showPanel();
    void hidePanel();
    // Lets go of the keyboard while the panel still shows, so that keys go to the user's
    // application again once the keys held now are up; hiding the panel lets go too.
    void releaseKeyboard();
    bool holdsKeyboard() const { return grab_.isActive(); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;

private:
    void tryGrab(int attemptsLeft);

    QWidget* content_ = nullptr;
    KeyboardGrab grab_;
    QPoint dragOffset_;
};

}  // namespace tavlen
