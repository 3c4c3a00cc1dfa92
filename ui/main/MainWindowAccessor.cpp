#include "ui/main/MainWindowAccessor.h"

#include <QEvent>
#include <QTimer>

namespace tavlen {

MainWindowAccessor::MainWindowAccessor(QWidget* probe, OnResolve onResolve)
    : QObject(probe), probe_(probe), onResolve_(std::move(onResolve)) {
    probe->installEventFilter(this);
}

bool MainWindowAccessor::eventFilter(QObject* watched, QEvent* event) {
    if (watched == probe_ && (event->type() == QEvent::Show || event->type() == QEvent::ParentChange)) {
        resolve();
    }
    return QObject::eventFilter(watched, event);
}

void MainWindowAccessor::resolve() {
    if (!probe_ || !probe_->isVisible()) {
        return;
    }
    // Deferred so that the window has finished taking the widget in before anybody works with it.
    QPointer<QWidget> window = probe_->window();
    QTimer::singleShot(0, this, [this, window] {
        if (probe_ && window && probe_->window() == window && onResolve_) {
            onResolve_(window);
        }
    });
}

}  // namespace tavlen
