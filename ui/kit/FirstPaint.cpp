#include "ui/kit/FirstPaint.h"

#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <utility>

namespace tavlen {

namespace {

// A child of the widget, so that it goes with it and nothing runs for a destroyed widget.
class FirstPaintWatch : public QObject {
public:
    FirstPaintWatch(QWidget& widget, std::chrono::milliseconds latest, std::function<void()> then)
        : QObject(&widget), then_(std::move(then)) {
        widget.installEventFilter(this);
        QTimer::singleShot(latest, this, [this] { run(); });
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            watched->removeEventFilter(this);
            // Queued: the paint this event starts is done by the time `then` runs.
            QMetaObject::invokeMethod(
                this, [this] { run(); }, Qt::QueuedConnection);
        }
        return false;
    }

private:
    void run() {
        if (const std::function<void()> then = std::exchange(then_, nullptr)) {
            deleteLater();
            then();
        }
    }

    std::function<void()> then_;
};

}  // namespace

void afterFirstPaint(QWidget& widget, std::chrono::milliseconds latest, std::function<void()> then) {
    new FirstPaintWatch(widget, latest, std::move(then));
}

}  // namespace tavlen
