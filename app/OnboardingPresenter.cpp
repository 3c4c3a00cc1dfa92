#include "app/OnboardingPresenter.h"

#include <QMainWindow>
#include <QTimer>
#include <QWindow>

#include "app/SystemHooks.h"
#include "services/AnalyticsTracking.h"
#include "stores/AuthStore.h"
#include "ui/kit/UiClock.h"
#include "ui/onboarding/OnboardingView.h"

namespace tavlen {

OnboardingPresenter::OnboardingPresenter(AuthStore& auth, RewriteStore& rewrites,
                                         AnalyticsTracking& analytics, QWidget& window)
    : QObject(&window), auth_(auth), rewrites_(rewrites), analytics_(analytics), window_(window) {
    connect(&auth_, &AuthStore::shouldShowOnboardingChanged, this, &OnboardingPresenter::refresh);
    refresh();
}

void OnboardingPresenter::showOnRequest() {
    showsManualOnboarding_ = true;
    refresh();
}

bool OnboardingPresenter::isPresented() const {
    return auth_.shouldShowOnboarding() || showsManualOnboarding_;
}

void OnboardingPresenter::refresh() {
    if (isPresented() && !sheet_) {
        if (!waitsForWindowPlacement())
            present();
    } else if (!isPresented() && sheet_ && !sheet_->isFinishing()) {
        // Onboarding stopped being due from elsewhere (a sign-out, another device); a sheet that is
        // finishing closes itself.
        sheet_->done(QDialog::Rejected);
    }
}

// The sheet is centred on the window when it shows. A window shown but not yet on screen has not
// been placed by the window manager: a sheet shown then would stay where the window was before, off
// its centre and over its menu bar. So it waits for the window's first exposure.
bool OnboardingPresenter::waitsForWindowPlacement() {
    QWindow* handle = window_.windowHandle();
    if (!window_.isVisible() || !handle || handle->isExposed())
        return false;
    if (!awaitsWindowExposure_) {
        awaitsWindowExposure_ = true;
        handle->installEventFilter(this);
    }
    return true;
}

bool OnboardingPresenter::eventFilter(QObject* watched, QEvent* event) {
    if (awaitsWindowExposure_ && watched == window_.windowHandle() && event->type() == QEvent::Expose &&
        window_.windowHandle()->isExposed()) {
        awaitsWindowExposure_ = false;
        watched->removeEventFilter(this);
        QTimer::singleShot(0, this, &OnboardingPresenter::refresh);
    }
    return QObject::eventFilter(watched, event);
}

void OnboardingPresenter::present() {
    // The mode is fixed when the sheet is built: a review stays a review if onboarding falls due.
    sheet_ = new OnboardingView(
        auth_.shouldShowOnboarding(), [this] { analytics_.capture(QStringLiteral("onboarding_started")); },
        [this] { return finish(); }, rewrites_, &openAccessibilitySettings, systemUiClock(), &window_);
    sheet_->setAttribute(Qt::WA_DeleteOnClose);
    sheet_->setWindowModality(Qt::NonModal);
    // The window's own key commands, Quit's Ctrl+Q, work from the sheet too, also once the window
    // behind it has been closed: an action's keys work only while a visible widget holds it.
    sheet_->addActions(window_.actions());
    focusBeforeSheet_ = window_.focusWidget();
    setWindowContentEnabled(false);
    connect(sheet_, &QDialog::finished, this, &OnboardingPresenter::sheetClosed);
    sheet_->show();
}

void OnboardingPresenter::setWindowContentEnabled(bool enabled) {
    if (auto* mainWindow = qobject_cast<QMainWindow*>(&window_); mainWindow && mainWindow->centralWidget()) {
        mainWindow->centralWidget()->setEnabled(enabled);
    }
}

// The sheet went, by finishing or by the user closing a review: only the request is forgotten.
// Should onboarding still be due (the service kept it so), a fresh sheet follows.
void OnboardingPresenter::sheetClosed() {
    showsManualOnboarding_ = false;
    sheet_ = nullptr;
    setWindowContentEnabled(true);
    if (focusBeforeSheet_ && focusBeforeSheet_->isVisible() && focusBeforeSheet_->isEnabled()) {
        focusBeforeSheet_->setFocus(Qt::OtherFocusReason);
    }
    QTimer::singleShot(0, this, &OnboardingPresenter::refresh);
}

QCoro::Task<> OnboardingPresenter::finish() {
    QPointer self(this);
    if (auth_.shouldShowOnboarding()) {
        // A failure reaches the sheet, which shows it and stays; the request stays as it was.
        co_await auth_.completeOnboarding();
    }
    if (self) {
        showsManualOnboarding_ = false;
    }
}

}  // namespace tavlen
