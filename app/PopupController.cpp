/*
 * Shows the tone picker and the rewrite preview in two floating panels, each created on first need
 * and then hidden and reused. The preview's view is built once, ahead of time if possible, and
 * opened again with new content for each rewrite. previewInUse_ tells updatePreview whether to
 * apply content to the open preview or to open it afresh. Both panels share one pointer monitor
 * and one outside-click handler, the latest one given.
 */
#include "app/PopupController.h"

#include "app/KeyablePanel.h"
#include "app/PointerScreen.h"
#include "platform/PointerPressMonitor.h"
#include "ui/kit/CTTheme.h"
#include "ui/panels/TonePickerView.h"

#include <QCursor>
#include <QTimer>

namespace tavlen {

PopupController::PopupController(QObject* parent) : QObject(parent) {}

// The panels have no parent widget, so nothing else deletes them.
PopupController::~PopupController() {
    delete tonePickerPanel_;
    delete previewPanel_;
}

void PopupController::showTonePicker(QList<RewriteTone> tones, int initialHighlight,
                                     std::function<void(RewriteTone)> onSelect,
                                     std::function<void()> onCancel) {
    if (!tonePickerPanel_) {
        tonePickerPanel_ = new KeyablePanel(QSize(380, 330));
        tonePickerPanel_->setObjectName(QStringLiteral("tonePickerPanel"));
    }
    // onCancel is copied into the view here and moved into the click monitor below, so this use
    // has to come first.
    tonePickerPanel_->setContent(new TonePickerView(tones, std::move(onSelect), onCancel, initialHighlight));
    // Fitting comes before positioning, because centring reads the panel's size.
    tonePickerPanel_->fitToContent();
    position(tonePickerPanel_);
    tonePickerPanel_->showPanel();
    installOutsideClickMonitors(std::move(onCancel));
    // The preview the picker leads to is built while the user reads the tones, once the picker's
    // own appear animation has had the UI thread to itself.
    QTimer::singleShot(CTTheme::appearAnimation.duration, this,
                       [this, tones = std::move(tones)] { preparePreview(tones); });
}

void PopupController::hideTonePicker() {
    if (tonePickerPanel_) {
        tonePickerPanel_->hidePanel();
    }
    // The monitor stays if the preview is still visible.
    removeMonitorsIfHidden();
}

KeyablePanel* PopupController::previewPanel() {
    if (!previewPanel_) {
        previewPanel_ = new KeyablePanel(QSize(460, 360));
        previewPanel_->setObjectName(QStringLiteral("previewPanel"));
    }
    return previewPanel_;
}

// Both the picker's timer and presentPreview call this, in either order, and only the first call
// builds the view. Its tones and loading state are placeholders that open() replaces.
void PopupController::preparePreview(const QList<RewriteTone>& tones) {
    if (preview_) {
        return;
    }
    preview_ = new RewritePreviewView(
        {QString(), tones.value(0, RewriteTone::polish), RewriteState::loading(), tones}, {});
    KeyablePanel* panel = previewPanel();
    panel->setContent(preview_);
    panel->fitToContent();
    panel->winId();  // the window is made now rather than when it is first shown
}

void PopupController::presentPreview(RewritePreviewView::Content content,
                                     RewritePreviewView::Callbacks callbacks,
                                     std::function<void()> onOutsideClick) {
    preparePreview(content.enabledTones);
    // A copy is kept because updatePreview may have to open the view again after the originals
    // have been moved away.
    previewCallbacks_ = callbacks;
    preview_->open(std::move(content), std::move(callbacks));
    previewInUse_ = true;
    KeyablePanel* panel = previewPanel();
    panel->fitToContent();
    position(panel);
    panel->showPanel();
    installOutsideClickMonitors(std::move(onOutsideClick));
}

void PopupController::updatePreview(RewritePreviewView::Content content) {
    const bool streaming = content.state.kind() == RewriteState::Kind::streaming;
    if (previewInUse_) {
        preview_->apply(std::move(content));
        // While text streams in, the panel keeps its size and place; it is fitted and centred
        // again with the first state that is not streaming.
        if (streaming) {
            return;
        }
    } else {
        // Reached when no preview is in use, such as after closeAll. The view is opened with the
        // last callbacks, but the panel is not shown from here.
        preparePreview(content.enabledTones);
        preview_->open(std::move(content), previewCallbacks_);
        previewInUse_ = true;
    }
    previewPanel_->fitToContent();
    position(previewPanel_);
}

void PopupController::closeAll() {
    for (KeyablePanel* panel : {tonePickerPanel_, previewPanel_}) {
        if (panel) {
            panel->hidePanel();
        }
    }
    removeMonitorsIfHidden();
    previewInUse_ = false;
}

void PopupController::installOutsideClickMonitors(std::function<void()> onOutsideClick) {
    // The handler is replaced even when the monitor already runs, so going from picker to preview
    // switches what an outside click does.
    outsideClickHandler_ = std::move(onOutsideClick);
    if (!monitor_) {
        monitor_ = new PointerPressMonitor(this);
        connect(monitor_, &PointerPressMonitor::pressed, this, &PopupController::checkOutsideClick);
    }
}

void PopupController::removeMonitorsIfHidden() {
    if (anyPanelVisible()) {
        return;
    }
    if (monitor_) {
        monitor_->deleteLater();  // this may run inside the monitor's own signal
        // Cleared at once, so panels shown before the deferred deletion get a new monitor instead
        // of the one about to go.
        monitor_ = nullptr;
    }
    outsideClickHandler_ = nullptr;
}

bool PopupController::anyPanelVisible() const {
    return (tonePickerPanel_ && tonePickerPanel_->isVisible()) ||
           (previewPanel_ && previewPanel_->isVisible());
}

void PopupController::checkOutsideClick() {
    if (!anyPanelVisible()) {
        removeMonitorsIfHidden();
        return;
    }
    const QPoint pointer = QCursor::pos();
    for (KeyablePanel* panel : {tonePickerPanel_, previewPanel_}) {
        if (panel && panel->isVisible() && panel->frameGeometry().contains(pointer)) {
            return;
        }
    }
    // Called through a copy, because the handler may close the panels, which clears the member
    // while it is still running.
    if (auto handler = outsideClickHandler_) {
        handler();
    }
}

void PopupController::position(QWidget* panel) {
    if (!panel) {
        return;
    }
    const std::optional<QRect> visible = availableAreaUnderPointer();
    if (!visible) {
        return;
    }
    const QSize size = panel->frameGeometry().size();
    // Centred, then raised by 8% of the area's height. For an area of 1920 by 1040 at the origin
    // and a 460 by 360 panel, x is 960 - 230 = 730 and y is 520 - 180 - 83.2 = 256.8, rounded to
    // 257.
    const qreal x = visible->x() + visible->width() * 0.5 - size.width() * 0.5;
    const qreal y = visible->y() + visible->height() * 0.5 - size.height() * 0.5 - visible->height() * 0.08;
    panel->move(qRound(x), qRound(y));
}

}  // namespace tavlen
