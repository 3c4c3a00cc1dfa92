// The composition root: builds every store, client and desktop service once, in a fixed order,
// wires the global hot keys to the rewrite flow, runs the one-time start-up, takes the sign-in
// callback URL, keeps the main window, and owns the state of the rewrite flow (the captured
// text, its tone and history session, the running rewrite, the last replace). Main thread only.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QPointer>
#include <QUrl>
#include <QUuid>

#include <functional>
#include <memory>
#include <optional>

#include "app/DesktopTimings.h"
#include "app/RewriteEvents.h"
#include "app/RoadTrace.h"
#include "model/AppSection.h"
#include "model/RewriteHistory.h"
#include "platform/ActiveWindow.h"
#include "platform/UrlOpener.h"
#include "platform/updater/Updater.h"
#include "services/Cancellation.h"
#include "ui/panels/PreviewRefreshThrottle.h"
#include "ui/panels/RewritePreviewView.h"

class QSettings;
class QWidget;

namespace tavlen {

class AccessibilityPermission;
class AuthStore;
class HistoryStore;
class HotKeyService;
class PopupController;
class RewriteStore;
class SelectionService;
class ShortcutStore;
class StatusMenuController;
class TokenVault;
class UpdateService;
class UpdateWindows;
class UsageStatsStore;

// What the container is built from; the program passes the user's own, tests their private ones.
struct AppEnvironment {
    QSettings& settings;
    TokenVault& tokenVault;
    AnalyticsTracking& analytics;
    QString historyPath;
    QUrl serviceRoot;
    // Opens a web page in the user's browser, reporting a failure later.
    UrlOpener openUrl;
    // Whether a tray host shows tray icons now; empty asks the desktop.
    std::function<bool()> isTrayAvailable = {};
    // Where updates come from and whom they must be signed by; without a feed every check fails.
    updater::UpdaterConfiguration updates{};
    // The waits of the copy, paste and undo sequences.
    DesktopTimings desktopTimings{};
};

class AppContainer : public QObject {
    Q_OBJECT
    Q_PROPERTY(tavlen::AppSection selectedSection READ selectedSection WRITE setSelectedSection NOTIFY
                   selectedSectionChanged)

public:
    struct LastReplace {
        QString original;
        std::optional<X11WindowId> target;
    };

    explicit AppContainer(AppEnvironment environment, QObject* parent = nullptr);
    ~AppContainer() override;

    AuthStore& authStore() const { return *authStore_; }
    HistoryStore& historyStore() const { return *historyStore_; }
    RewriteStore& rewriteStore() const { return *rewriteStore_; }
    UsageStatsStore& usageStatsStore() const { return *usageStatsStore_; }
    ShortcutStore& shortcutStore() const { return *shortcutStore_; }
    UpdateService& updateService() const { return *updateService_; }
    SelectionService& selectionService() const { return *selectionService_; }
    PopupController& popupController() const { return *popupController_; }
    StatusMenuController& statusMenuController() const { return *statusMenuController_; }
    RewriteEvents& events() { return events_; }
    AnalyticsTracking& analytics() const { return environment_.analytics; }

    // Once per process; every later call returns at once.
    QCoro::Task<> start();
    // Starts checking the kept session (start() does if this was not called), so that the keyring's
    // answer and the service's are on their way while the window is built.
    void checkKeptSession();
    // A "vivurevavo://auth/callback" URL from the browser, through the command line or another copy.
    QCoro::Task<> handleOpenURL(QUrl url);

    const AppSection& selectedSection() const { return selectedSection_; }
    void setSelectedSection(const AppSection& section);
    void showMainWindow(std::optional<AppSection> section = std::nullopt);
    void registerMainWindow(QWidget* window);
    QWidget* mainWindow() const { return mainWindow_; }
    void openUrl(const QUrl& url, UrlOpenFailed onFailure) const {
        environment_.openUrl(url, std::move(onFailure));
    }
    // Signed in, e-mail verified and allowed to read selections.
    bool isSetupComplete();

    // The rewrite flow.
    void captureSelection(std::function<void(const QString&)> then);
    void rewriteSelection();
    void quickRewriteSelection();
    void resetRewrite(bool clearState);
    void presentTonePicker();
    void quickRewrite(const QString& text);
    // Starts the first rewrite of the captured text and opens the preview on it.
    void openRewrite(const QString& text, RewriteTone tone);
    void startRewrite(const QString& text, RewriteTone tone, RewriteGenerationReason reason);
    void presentPreview(const RewriteState& state);
    void updatePreview(const RewriteState& state);
    // A piece of the rewrite came: the throttle shows the text so far when it is due.
    void handleStreamedText(const QString& piece);

    // What the preview and the menus do with a result and with the history.
    void replaceSelection(const QString& text);
    void undoLastReplace();
    void openBillingPage();
    // After the session ended: the sign-in in the browser, with the window showing its progress.
    void logInAgain();
    QList<RewriteHistorySession> recentHistorySessions() const;
    QCoro::Task<> clearHistory();
    QCoro::Task<> deleteHistorySession(QUuid id);
    void copyLatestVersion(const QString& sessionId);

    const std::optional<QString>& capturedText() const { return capturedText_; }
    const std::optional<RewriteTone>& currentTone() const { return currentTone_; }
    const std::optional<QUuid>& currentRewriteSessionId() const { return currentRewriteSessionId_; }
    const std::optional<LastReplace>& lastReplace() const { return lastReplace_; }
    bool isRewriting() const { return rewriteTask_.isRunning(); }

signals:
    void selectedSectionChanged();
    // A shortcut, a registration failure or the recording flag changed.
    void shortcutsChanged();
    // A rewrite ended: its final state is in the preview.
    void rewriteFinished(const tavlen::RewriteState& state);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QCoro::Task<> runCapture(std::function<void(const QString&)> then);
    QCoro::Task<> runRewrite(QString text, RewriteTone tone, RewriteGenerationReason reason,
                             CancellationToken cancel);
    QCoro::Task<> claimFirstRewrite(RewriteEventContext context, qint64 responseTime);
    QCoro::Task<> sendReplace(QString text, std::optional<QString> original,
                              std::optional<X11WindowId> target);
    QCoro::Task<> sendUndo(std::optional<X11WindowId> target);
    void registerHotKeys();
    void cancelRewrite();
    void hidePreview();
    bool panelVisible() const;
    RewritePreviewView::Content previewContent(const RewriteState& state) const;
    RewritePreviewView::Callbacks previewCallbacks();
    void regenerate();
    void retone(RewriteTone tone);
    void copyResult(const QString& text);
    void showHistorySaveFailure(const QString& reason);
    void showClipboardNotKept(bool keptSome);
    // Once per process, at the first rewrite that reaches the history.
    void tellAboutDamagedHistory(const RewriteState& finished);
    void mainWindowClosed();
    void cancelPreview();

    AppEnvironment environment_;
    RewriteEvents events_;
    AuthStore* authStore_;
    HistoryStore* historyStore_;
    SelectionService* selectionService_;
    AccessibilityPermission* accessibility_;
    UsageStatsStore* usageStatsStore_;
    UpdateWindows* updateWindows_;
    UpdateService* updateService_;
    HotKeyService* hotKeyService_;
    ShortcutStore* shortcutStore_;
    RewriteStore* rewriteStore_;
    std::unique_ptr<PopupController> popupController_;
    std::unique_ptr<StatusMenuController> statusMenuController_;

    AppSection selectedSection_ = AppSection::home();
    bool didStart_ = false;
    std::optional<QCoro::Task<>> keptSessionChecked_;
    QPointer<QWidget> mainWindow_;
    CancellableTask rewriteTask_;
    PreviewRefreshThrottle throttle_;
    RoadTrace roadTrace_;
    std::optional<QString> capturedText_;
    std::optional<RewriteTone> currentTone_;
    std::optional<QUuid> currentRewriteSessionId_;
    std::optional<X11WindowId> previousWindow_;
    std::optional<LastReplace> lastReplace_;
    // What the preview shows, or is to show once it opens.
    RewriteState previewState_ = RewriteState::streaming({});
    // Counts capture requests, so that a replace still pasting when the next one comes does not
    // offer its undo afterwards.
    quint64 captureRequests_ = 0;
    // The HUD has told of a clipboard lost since the last capture request.
    bool clipboardLossShown_ = false;
    bool toldHowToReopen_ = false;
    bool toldAboutDamagedHistory_ = false;
};

}  // namespace tavlen
