// Presents the onboarding sheet over the main window while the account says onboarding is due
// (first-run mode) or the user asked to see it again (review mode). Finishing completes
// onboarding with the service only when it was due; otherwise it only forgets the user's request.
//
// The sheet is not window-modal: modality would block the window's menu bar too, and with it the
// tray menu's items that stand there on desktops without a tray, Quit among them. The window's
// content is switched off instead while the sheet is up, so the menus stay as the only way past it.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>

#include "ui/onboarding/OnboardingView.h"

namespace tavlen {

class AnalyticsTracking;
class AuthStore;
class RewriteStore;

class OnboardingPresenter : public QObject {
    Q_OBJECT

public:
    OnboardingPresenter(AuthStore& auth, RewriteStore& rewrites, AnalyticsTracking& analytics,
                        QWidget& window);

    // "View Onboarding" on the settings page.
    void showOnRequest();

    // The sheet while it is up, else none.
    OnboardingView* sheet() const { return sheet_; }
    bool showsManualOnboarding() const { return showsManualOnboarding_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool waitsForWindowPlacement();
    void setWindowContentEnabled(bool enabled);
    bool isPresented() const;
    void refresh();
    void present();
    void sheetClosed();
    QCoro::Task<> finish();

    AuthStore& auth_;
    RewriteStore& rewrites_;
    AnalyticsTracking& analytics_;
    QWidget& window_;
    bool showsManualOnboarding_ = false;
    QPointer<OnboardingView> sheet_;
    // Where the keyboard was when the sheet came up: disabling the window's content moves the
    // focus away, and a keyboard user expects it back on the control that opened the sheet.
    QPointer<QWidget> focusBeforeSheet_;
    bool awaitsWindowExposure_ = false;
};

}  // namespace tavlen
