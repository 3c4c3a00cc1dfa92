/*
 * Shows toasts in one window that is created on first use and then reused, with a new HUDView
 * inside it for each message. A call first cancels the previous toast's timer and fade, then
 * sizes, places and shows the window, and schedules the next fade.
 */
#include "app/HUD.h"

#include "app/HUDView.h"
#include "app/PointerScreen.h"
#include "platform/CompositorStatus.h"

#include <QWidget>

namespace tavlen {

namespace {
// Space between the toast and the bottom of the free area of the screen.
constexpr int bottomMargin = 24;
}  // namespace

HUD& HUD::shared() {
    // Never deleted, so no widget is destroyed during static destruction, when the application
    // object may be gone.
    static HUD* hud = new HUD(systemUiClock());  // one toast presenter for the whole process
    return *hud;
}

HUD::HUD(UiClock& clock) : clock_(clock), fade_(clock) {}

HUD::~HUD() {
    delete panel_;
}

void HUD::show(const QString& message, const QString& systemImage) {
    // Left running, the old timer or fade would hide the new toast early.
    dismiss_.reset();
    fade_.stop();
    if (!panel_) {
        panel_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint |
                                          Qt::WindowDoesNotAcceptFocus | Qt::WindowTransparentForInput);
        panel_->setObjectName(QStringLiteral("hud"));
        panel_->setAttribute(Qt::WA_ShowWithoutActivating);
        panel_->setAttribute(Qt::WA_TransparentForMouseEvents);
        panel_->setAttribute(Qt::WA_TranslucentBackground, compositorRunning());
    }
    delete toast_;
    // The view follows what the window was created with, even if a compositor has started or
    // stopped since.
    auto* view = new HUDView(message, systemImage, !panel_->testAttribute(Qt::WA_TranslucentBackground),
                             clock_, panel_);
    toast_ = view;
    panel_->resize(view->sizeHint());
    view->resize(view->sizeHint());
    // Needs the new size, so it comes after the resize.
    place();
    panel_->setWindowOpacity(1.0);
    panel_->show();
    panel_->raise();
    // A child added to a window already on screen stays hidden until shown itself.
    view->show();
    view->appear();
    dismiss_ = clock_.schedule(shownFor, [this] {
        fade_.start(
            fade, [this](double t) { panel_->setWindowOpacity(1.0 - t); },
            [this] {
                panel_->hide();
                panel_->setWindowOpacity(1.0);
            });
    });
}

void HUD::place() {
    const std::optional<QRect> visible = availableAreaUnderPointer();
    // With no screen area known, the window stays where it is.
    if (!visible) {
        return;
    }
    const QSize size = panel_->size();
    // QRect::bottom() is the last row inside, hence the + 1. In a 1920x1040 area at 0,0 a 300x60
    // toast goes to x 810, y 956.
    panel_->move(visible->x() + (visible->width() - size.width()) / 2,
                 visible->bottom() + 1 - bottomMargin - size.height());
}

}  // namespace tavlen
