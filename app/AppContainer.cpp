/*
 * Builds the stores and services, connects their signals, and runs start-up, the sign-in callback
 * and the main window's showing and closing. Start-up launches the session check early, sets up
 * tray, hot keys and the Escape filter while it runs, and awaits it only before refreshing usage
 * statistics. Sign-in ends by selecting the home section and showing the window. The coroutines
 * and hot-key callbacks hold a QPointer to the container, because it may be destroyed before they
 * resume or fire.
 */
#include "app/AppContainer.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLoggingCategory>
#include <QSettings>
#include <QWidget>

#include "app/AccessibilityPermission.h"
#include "app/FrontWindow.h"
#include "app/HUD.h"
#include "app/HotKeyService.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "app/SelectionService.h"
#include "app/StatusMenuController.h"
#include "app/SystemHooks.h"
#include "app/UpdateService.h"
#include "services/NativeAuthClient.h"
#include "services/RewriteClient.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "stores/ShortcutStore.h"
#include "stores/UsageStatsStore.h"
#include "ui/kit/UiClock.h"
#include "ui/updater/UpdateWindows.h"

Q_LOGGING_CATEGORY(lcContainer, "tavlen.app.container")

namespace tavlen {

AppContainer::AppContainer(AppEnvironment environment, QObject* parent)
    : QObject(parent),
      environment_(std::move(environment)),
      events_(environment_.analytics),
      popupController_(std::make_unique<PopupController>()),
      statusMenuController_(std::make_unique<StatusMenuController>(environment_.isTrayAvailable)),
      throttle_(systemUiClock(), [this] {
          // rewriteStore_ is assigned only in the constructor's body, so this callback must not
          // run before construction has finished.
          updatePreview(RewriteState::streaming(rewriteStore_->rewrittenText()));
          roadTrace_.end("first text in the preview");
      }) {
    const QUrl root = environment_.serviceRoot;
    // The raw pointers made here are children of this object: Qt deletes those still left in the
    // QObject destructor, which runs after the container's own members are gone.
    authStore_ = new AuthStore(NativeAuthClient(root), environment_.tokenVault, environment_.openUrl,
                               environment_.analytics, environment_.settings, StoreClock::system(), this);
    historyStore_ = new HistoryStore(environment_.historyPath, &QDateTime::currentDateTimeUtc, this);
    selectionService_ = new SelectionService(environment_.desktopTimings, this);
    accessibility_ = new AccessibilityPermission(this);
    usageStatsStore_ = new UsageStatsStore(*authStore_, NativeAuthClient(root), StoreClock::system(),
                                           &UsageStatsStore::systemTimeZoneId, this);
    updateWindows_ = new UpdateWindows(this);
    updateService_ = new UpdateService(environment_.updates, environment_.settings, *updateWindows_, this);
    hotKeyService_ = new HotKeyService(this);
    shortcutStore_ = new ShortcutStore(*hotKeyService_, environment_.settings, this);
    // Comes last because it dereferences the auth and history stores, the selection service and
    // the accessibility object assigned above; moving it up would use unset pointers.
    rewriteStore_ = new RewriteStore(*authStore_, *historyStore_, RewriteClient(root), *selectionService_,
                                     *accessibility_, environment_.analytics, environment_.settings, this);

    connect(historyStore_, &HistoryStore::saveFailed, this, &AppContainer::showHistorySaveFailure);
    connect(selectionService_, &SelectionService::clipboardNotKept, this,
            &AppContainer::showClipboardNotKept);
    connect(this, &AppContainer::rewriteFinished, this, &AppContainer::tellAboutDamagedHistory);
    connect(shortcutStore_, &ShortcutStore::shortcutsChanged, this, &AppContainer::shortcutsChanged);
    connect(shortcutStore_, &ShortcutStore::isRecordingChanged, this, &AppContainer::shortcutsChanged);
    connect(shortcutStore_, &ShortcutStore::registrationErrorsChanged, this, &AppContainer::shortcutsChanged);
}

AppContainer::~AppContainer() {
    // Goes first, so that events raised during the tear-down no longer reach eventFilter(), which
    // reads members about to be destroyed. The application object must still exist at this point.
    qApp->removeEventFilter(this);
    rewriteTask_.cancel();
    // The updater closes its windows when it goes, so it must go before them.
    delete updateService_;
}

QCoro::Task<> AppContainer::start() {
    if (didStart_) {
        co_return;
    }
    // Set before the first suspension, so a second call made while this one still waits for the
    // session returns at once.
    didStart_ = true;
    environment_.analytics.capture(QStringLiteral("app_opened"));
    // Guarantees that keptSessionChecked_ holds a task for the await below. It is not awaited
    // here, so the tray and the hot keys need not wait for its answer.
    checkKeptSession();
    registerURLScheme();
    statusMenuController_->install(this);
    registerHotKeys();
    // Escape closes the panels wherever they deliver their keys: the panels hold the keyboard grab,
    // so every key reaches this application first.
    qApp->installEventFilter(this);
    updateService_->checkForUpdateInformation();
    QPointer<AppContainer> self(this);
    co_await std::move(*keptSessionChecked_);
    // The container may have gone during the wait, so self is tested before any member is read.
    // With nobody signed in, no statistics are requested.
    if (self && authStore_->user()) {
        usageStatsStore_->refresh(false, false);
    }
}

void AppContainer::checkKeptSession() {
    // The optional stays filled after start() has awaited its task, so a later call does not begin
    // a second check.
    if (!keptSessionChecked_) {
        keptSessionChecked_ = authStore_->restoreInitialSession();
    }
}

void AppContainer::registerHotKeys() {
    QPointer<AppContainer> self(this);
    const auto failures = hotKeyService_->registerShortcuts(
        shortcutStore_->shortcuts(),
        [self] {
            if (self) {
                self->rewriteSelection();
            }
        },
        [self] {
            if (self) {
                self->quickRewriteSelection();
            }
        });
    // Handed to the store even when empty, so a registration without failures is reported as well.
    ShortcutRegistrationErrors errors;
    for (auto it = failures.cbegin(); it != failures.cend(); ++it) {
        errors.insert(it.key(), it.value().errorDescription());
    }
    shortcutStore_->setRegistrationErrors(errors);
}

QCoro::Task<> AppContainer::handleOpenURL(QUrl url) {
    QPointer<AppContainer> self(this);
    // Only a callback that signed somebody in shows "Signed in": a rejected URL must not claim a
    // sign-in just because somebody was signed in already.
    const auto userBefore = authStore_->user();
    // The token is compared too, because the same account signing in again may leave the user
    // equal while the token changes. Only when both are unchanged is the callback treated as
    // having signed nobody in.
    const auto tokenBefore = authStore_->token();
    co_await authStore_->handleCallback(url);
    if (!self || !authStore_->user()) {
        co_return;
    }
    if (authStore_->user() == userBefore && authStore_->token() == tokenBefore) {
        co_return;
    }
    setSelectedSection(AppSection::home());
    usageStatsStore_->refresh(true, false);
    showMainWindow();
    HUD::shared().show(tr("Signed in"), QStringLiteral("checkmark.seal.fill"));
}

void AppContainer::setSelectedSection(const AppSection& section) {
    // Selecting the current section again emits nothing, so a listener that writes the section
    // back does not start a loop.
    if (selectedSection_ == section) {
        return;
    }
    selectedSection_ = section;
    emit selectedSectionChanged();
}

void AppContainer::showMainWindow(std::optional<AppSection> section) {
    // Applied before the window is looked for, so the choice is kept even when no window is
    // registered yet.
    if (section) {
        setSelectedSection(*section);
    }
    if (!mainWindow_) {
        return;
    }
    // A panel that shows keeps the keys it takes, as the set-up sheet takes them from the window.
    if (panelVisible()) {
        bringForwardLeavingTheKeyboard(*mainWindow_);
    } else {
        bringToFront(*mainWindow_);
    }
}

void AppContainer::registerMainWindow(QWidget* window) {
    if (!window) {
        return;
    }
    // One main window is kept: a second, different one is closed and the first is shown instead.
    // Registering the same window again passes through, and once the first has been deleted the
    // QPointer is null, so a new one is accepted.
    if (mainWindow_ && mainWindow_ != window) {
        window->close();
        showMainWindow();
        return;
    }
    mainWindow_ = window;
    // Closing only hides it, so the status menu and the hot keys can bring it back.
    window->setAttribute(Qt::WA_DeleteOnClose, false);
}

bool AppContainer::isSetupComplete() {
    const auto& user = authStore_->user();
    // Evaluated left to right: the accessibility check runs only for a signed-in user whose e-mail
    // is verified.
    return user && user->emailVerified && rewriteStore_->checkAccessibilityPermission(false);
}

bool AppContainer::panelVisible() const {
    const KeyablePanel* picker = popupController_->tonePickerPanel();
    const QWidget* preview = popupController_->previewView();
    // Either pointer may be null, which counts as not visible.
    return (picker && picker->isVisible()) || (preview && preview->isVisible());
}

void AppContainer::showClipboardNotKept(bool keptSome) {
    clipboardLossShown_ = true;
    HUD::shared().show(keptSome ? tr("Part of your clipboard was lost: the app holding it did not answer.")
                                : tr("Your clipboard was lost: the app holding it did not answer."),
                       QStringLiteral("exclamationmark.triangle.fill"));
}

void AppContainer::mainWindowClosed() {
    // Without a tray nothing on screen shows that the program still runs for its hot keys.
    if (toldHowToReopen_ || statusMenuController_->isTrayAvailable()) {
        return;
    }
    // Set only when the message is really shown: closing the window while a tray is available
    // leaves it false, so a later close without a tray still explains how to return.
    toldHowToReopen_ = true;
    HUD::shared().show(tr("Tavlen Text keeps running for its shortcuts. Start it again to bring back "
                          "its window."),
                       QStringLiteral("wand.and.stars"));
}

bool AppContainer::eventFilter(QObject* watched, QEvent* event) {
    // The close is only noted here, not consumed: the event goes on to the window, which handles
    // it as usual.
    if (event->type() == QEvent::Close && watched == mainWindow_) {
        mainWindowClosed();
    }
    // The type is tested before the cast, which is valid only for key events. Without a visible
    // panel Escape passes through to whichever widget has the focus.
    if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->key() == Qt::Key_Escape &&
        panelVisible()) {
        cancelRewrite();
        popupController_->closeAll();
        // Consumes the key, so the Escape that closed the panels does not also act on the widget
        // it was meant for.
        return true;
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace tavlen
