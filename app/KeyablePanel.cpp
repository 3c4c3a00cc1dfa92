#include "app/KeyablePanel.h"

#include "platform/CompositorStatus.h"
#include "ui/kit/PanelCard.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>

Q_LOGGING_CATEGORY(lcPanels, "tavlen.app.panels")

namespace tavlen {
namespace {
constexpr int grabAttempts = 25;
constexpr int grabRetryMs = 20;
}  // namespace

KeyablePanel::KeyablePanel(QSize firstSize, QWidget* parent)
    : QWidget(parent,
              Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus) {
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TranslucentBackground, compositorRunning());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSizeConstraint(QLayout::SetFixedSize);
    resize(firstSize);
}

void KeyablePanel::setContent(QWidget* content) {
    if (content_) {
        content_->hide();
        content_->deleteLater();
    }
    content_ = content;
    layout()->addWidget(content_);
    const bool opaque = !testAttribute(Qt::WA_TranslucentBackground);
    for (PanelCard* card : content_->findChildren<PanelCard*>()) {
        card->setOpaqueWindow(opaque);
    }
    content_->setFocus(Qt::OtherFocusReason);
}

void KeyablePanel::fitToContent() {
    if (!content_) {
        return;
    }
    // Measured as it will show: styled, and with wrapping text laid out at its final width, which
    // takes a few passes.
    ensurePolished();
    for (int pass = 0; pass < 5; ++pass) {
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        layout()->activate();
        if (size() == sizeHint()) {
            break;
        }
        resize(sizeHint());
    }
}

void KeyablePanel::showPanel() {
    show();
    windowHandle()->installEventFilter(this);
    raise();
    if (content_) {
        content_->setFocus(Qt::OtherFocusReason);
    }
    tryGrab(grabAttempts);
}

void KeyablePanel::tryGrab(int attemptsLeft) {
    if (!isVisible() || grab_.isActive()) {
        return;
    }
    // The server refuses a grab until the window is viewable, or while a hot key is still held.
    if (grab_.grab(static_cast<std::uint32_t>(winId()))) {
        return;
    }
    if (attemptsLeft > 1) {
        QTimer::singleShot(grabRetryMs, this, [this, attemptsLeft] { tryGrab(attemptsLeft - 1); });
        return;
    }
    // Another client keeps the keyboard (an open menu, a remote-desktop viewer). Rather than a
    // panel deaf to its keys, take them through the focus, at the cost of deactivating the
    // user's application until the panel goes.
    qCWarning(lcPanels) << "Another client holds the keyboard; the panel takes keys through the focus";
    windowHandle()->setFlag(Qt::WindowDoesNotAcceptFocus, false);
    activateWindow();
}

void KeyablePanel::hidePanel() {
    // While the window still shows: the grab can pass to the root window for the keys still held
    // only from a grab that has not ended with the window.
    grab_.release();
    hide();
}

void KeyablePanel::releaseKeyboard() {
    grab_.release();
}

// The server hands the grab's keys over while the panel shows, and the event loop may read them
// only after it has gone: the second of two Replace presses, a key bounce, a key typed while the UI
// thread was busy. What the panel showed has been acted on already; nothing may act on it again.
bool KeyablePanel::eventFilter(QObject* watched, QEvent* event) {
    if (watched == windowHandle() && !isVisible() &&
        (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)) {
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

void KeyablePanel::hideEvent(QHideEvent* event) {
    grab_.release();
    if (QWindow* window = windowHandle()) {
        window->setFlag(Qt::WindowDoesNotAcceptFocus, true);
    }
    QWidget::hideEvent(event);
}

void KeyablePanel::mousePressEvent(QMouseEvent* event) {
    dragOffset_ = event->globalPosition().toPoint() - frameGeometry().topLeft();
}

void KeyablePanel::mouseMoveEvent(QMouseEvent* event) {
    if (event->buttons() & Qt::LeftButton) {
        move(event->globalPosition().toPoint() - dragOffset_);
    }
}

}  // namespace tavlen
