// The signed-in user's session: the token, the user record, the browser sign-in (code challenge,
// callback URL and polling), the restore of the stored session at launch, onboarding and sign-out.
// It alone writes the token and the pending sign-in settings. Where the desktop's keyring cannot
// be used, a sign-in still works but the token is held in memory only, until the program quits.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QUrl>

#include <chrono>
#include <optional>

#include "model/AccountModels.h"
#include "platform/UrlOpener.h"
#include "services/AnalyticsTracking.h"
#include "services/Cancellation.h"
#include "services/NativeAuthClient.h"
#include "stores/PendingSignIn.h"
#include "stores/StoreClock.h"
#include "stores/TokenVault.h"

class QSettings;

namespace tavlen {

class AuthStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<tavlen::NativeUser> user READ user NOTIFY userChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(
        bool hasRestoredInitialSession READ hasRestoredInitialSession NOTIFY hasRestoredInitialSessionChanged)
    Q_PROPERTY(
        std::optional<QString> pendingAuthMessage READ pendingAuthMessage NOTIFY pendingAuthMessageChanged)
    Q_PROPERTY(bool shouldShowOnboarding READ shouldShowOnboarding NOTIFY shouldShowOnboardingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(bool isOffline READ isOffline NOTIFY isOfflineChanged)
    Q_PROPERTY(bool isKeyringUnavailable READ isKeyringUnavailable NOTIFY isKeyringUnavailableChanged)

public:
    static constexpr std::chrono::seconds pendingAuthTimeout{900};
    static constexpr std::chrono::seconds pendingPollInterval{3};
    static constexpr int maxPollAttempts = 300;
    // Waits before the stored session is checked again after an outage: doubling up to the last.
    static constexpr std::chrono::seconds firstRestoreRetry{15};
    static constexpr std::chrono::seconds longestRestoreRetry{300};

    // `openUrl` shows the sign-in page in the browser.
    AuthStore(NativeAuthClient client, TokenVault& vault, UrlOpener openUrl, AnalyticsTracking& analytics,
              QSettings& settings, StoreClock& clock = StoreClock::system(), QObject* parent = nullptr);
    // A session held in memory only ends here, and so does its user in the analytics identity,
    // which `analytics` keeps across launches.
    ~AuthStore() override;

    // What the sign-in screen says when the service answered that the session is no longer valid.
    static QString expiredSessionMessage();

    const std::optional<NativeUser>& user() const { return user_; }
    bool isLoading() const { return isLoading_; }
    bool hasRestoredInitialSession() const { return hasRestoredInitialSession_; }
    const std::optional<QString>& pendingAuthMessage() const { return pendingAuthMessage_; }
    bool shouldShowOnboarding() const { return shouldShowOnboarding_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // A stored session could not be checked (no network, a service outage): it is kept and
    // checked again later.
    bool isOffline() const { return isOffline_; }
    // The last read or write of the token in the desktop's keyring failed (none runs, or it is
    // locked): a sign-in lasts only as long as this process. Cleared by a write that succeeds.
    bool isKeyringUnavailable() const { return isKeyringUnavailable_; }

    const std::optional<QString>& token() const { return token_; }
    const NativeAuthClient& client() const { return client_; }
    bool hasSession() const { return token_.has_value() && user_.has_value(); }

    // Once at start-up: the stored session, else a pending browser sign-in younger than 15 minutes.
    QCoro::Task<> restoreInitialSession();
    // While offline: checks the kept session at once instead of waiting for the next back-off
    // step; a failure starts the back-off again from its first wait. Does nothing when online or
    // while a check runs.
    void retrySessionCheckNow();
    // The "vivurevavo://auth/callback?code=…&state=…" URL of a browser sign-in.
    QCoro::Task<> handleCallback(QUrl url);
    // Opens the service's `path` page in the browser and polls until the sign-in completes.
    void startBrowserSignIn(const QString& path, const std::optional<QString>& authFlow = std::nullopt);
    void cancelBrowserSignIn();
    QCoro::Task<> signOut();
    // The service refused `rejectedToken` (a 401 to a request made with it): the session is over.
    // Signs out here and says why; nothing happens when that token is no longer the session's.
    void endExpiredSession(const QString& rejectedToken);
    // Fetches the signed-in user again, for a plan and quota that changed on the service's side.
    // A failure keeps the user as it was, except that a rejected token ends the session.
    void refreshUser();
    // Throws the service's error unchanged.
    QCoro::Task<> completeOnboarding();

signals:
    void userChanged();
    void isLoadingChanged();
    void hasRestoredInitialSessionChanged();
    void pendingAuthMessageChanged();
    void shouldShowOnboardingChanged();
    void errorMessageChanged();
    void isOfflineChanged();
    void isKeyringUnavailableChanged();

private:
    enum class Restore { restored, nothingStored, rejected, unavailable };

    QCoro::Task<Restore> restoreStoredSession(CancellationToken cancel);
    // Checks the kept session again after `delay`, doubling the wait after each failed check.
    void startRestoreRetries(std::chrono::seconds delay);
    QCoro::Task<> retryRestore(std::chrono::seconds firstDelay, CancellationToken cancel);
    // Forgets the token, also in the keyring, and resets the analytics identity: a kept session
    // the service refused ends as a sign-out does.
    QCoro::Task<> forgetStoredSession();
    // The local part of every sign-out: ends the session's tasks and forgets the session.
    QCoro::Task<> endSessionHere();
    QCoro::Task<> fetchUser(QString token, CancellationToken cancel);
    void browserDidNotOpen(const QString& state);
    void resumePendingBrowserSignIn();
    void startPolling(QString state, QString verifier);
    QCoro::Task<> poll(QString state, QString verifier, CancellationToken cancel);
    // Throws KeychainError when the token cannot be stored, TaskCancelled when the sign-in was
    // cancelled or replaced meanwhile.
    QCoro::Task<> applySession(NativeSessionPayload session, CancellationToken cancel);
    void clearPendingSignIn();
    void endSessionTasks();

    void setUser(std::optional<NativeUser> user);
    void setToken(std::optional<QString> token);
    void setIsLoading(bool value);
    void setPendingAuthMessage(std::optional<QString> message);
    void setShouldShowOnboarding(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setIsOffline(bool value);
    void setIsKeyringUnavailable(bool value);

    NativeAuthClient client_;
    TokenVault& vault_;
    UrlOpener openUrl_;
    AnalyticsTracking& analytics_;
    PendingSignIn pending_;
    StoreClock& clock_;

    std::optional<NativeUser> user_;
    std::optional<QString> token_;
    bool isLoading_ = false;
    bool hasRestoredInitialSession_ = false;
    std::optional<QString> pendingAuthMessage_;
    bool shouldShowOnboarding_ = false;
    std::optional<QString> errorMessage_;
    bool isOffline_ = false;
    bool isKeyringUnavailable_ = false;

    CancellableTask pollTask_;
    // The code exchange of a callback; it belongs to the browser sign-in and ends with it.
    CancellableTask exchangeTask_;
    // The callback's code that exchange is spending, until it ends.
    std::optional<QString> exchangingCode_;
    CancellableTask restoreRetryTask_;
    CancellableTask userRefreshTask_;
    // Bumped by every sign-in and sign-out, so that an answer to an older request is dropped.
    quint64 sessionGeneration_ = 0;
};

}  // namespace tavlen
