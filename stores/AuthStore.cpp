#include "stores/AuthStore.h"

#include <algorithm>

#include <QLoggingCategory>
#include <QPointer>
#include <QSettings>

#include "services/KeychainService.h"
#include "services/NetworkError.h"
#include "services/ServiceThread.h"
#include "stores/ErrorText.h"

namespace tavlen {

Q_LOGGING_CATEGORY(lcAuth, "tavlen.auth")

namespace {

// Only the service saying that the token is no good ends a stored session; an outage does not.
bool rejectsToken(const NetworkError& error) {
    return error.statusCode() == 401 || error.statusCode() == 403;
}

// What the check of the kept session found.
struct KeptSessionCheck {
    std::optional<QString> readFailure;  // why the keyring could not be read
    std::optional<QString> token;        // none: nothing stored, or the keyring failed
    std::optional<NativeUserPayload> answer;
    bool rejected = false;  // the service refused the token
    QString checkFailure;   // why there is no answer
};

// Runs on the service thread from end to end: the token read from the keyring goes to the service
// at once, while the UI thread is still building the window at start-up, over a connection opened
// while the keyring is read. It uses only what it was given: the store and the vault may be gone
// by the time the service thread comes to it.
QCoro::Task<KeptSessionCheck> checkKeptSession(TokenRead readToken, NativeAuthClient client) {
    return onServiceThread<KeptSessionCheck>([readToken, client]() -> QCoro::Task<KeptSessionCheck> {
        client.preconnect();
        KeptSessionCheck check;
        try {
            check.token = co_await readToken();
        } catch (const KeychainError& error) {
            check.readFailure = error.errorDescription();
        }
        if (!check.token) {
            co_return check;
        }
        try {
            check.answer = co_await client.me(*check.token);
        } catch (const NetworkError& error) {
            check.rejected = rejectsToken(error);
            check.checkFailure = error.errorDescription();
        } catch (const std::exception& error) {
            check.checkFailure = errorText(error);
        }
        co_return check;
    });
}

}  // namespace

AuthStore::AuthStore(NativeAuthClient client, TokenVault& vault, UrlOpener openUrl,
                     AnalyticsTracking& analytics, QSettings& settings, StoreClock& clock, QObject* parent)
    : QObject(parent),
      client_(std::move(client)),
      vault_(vault),
      openUrl_(std::move(openUrl)),
      analytics_(analytics),
      pending_(settings),
      clock_(clock) {}

AuthStore::~AuthStore() {
    if (hasSession() && isKeyringUnavailable_) {
        analytics_.reset();
    }
}

QString AuthStore::expiredSessionMessage() {
    return tr("Your session has expired. Log in again.");
}

QCoro::Task<> AuthStore::restoreInitialSession() {
    if (!token_) {
        Restore outcome = Restore::nothingStored;
        try {
            outcome = co_await restoreStoredSession(CancellationToken());
        } catch (const TaskCancelled&) {
            co_return;  // the store is gone
        }
        if (outcome != Restore::restored) {
            resumePendingBrowserSignIn();
        }
        if (outcome == Restore::unavailable) {
            startRestoreRetries(firstRestoreRetry);
        }
    }
    hasRestoredInitialSession_ = true;
    emit hasRestoredInitialSessionChanged();
}

// Throws TaskCancelled when `cancel` is cancelled or the store is destroyed meanwhile. A check
// that is cancelled still runs to its end on the service thread; its answer is dropped.
QCoro::Task<AuthStore::Restore> AuthStore::restoreStoredSession(CancellationToken cancel) {
    const QPointer<AuthStore> self(this);
    const quint64 generation = sessionGeneration_;
    setIsLoading(true);
    const KeptSessionCheck check = co_await checkKeptSession(vault_.prepareRead(), client_);
    if (!self) {
        throw TaskCancelled();
    }
    cancel.throwIfCancelled();
    setIsLoading(false);
    if (generation != sessionGeneration_) {
        co_return Restore::nothingStored;  // signed in or out meanwhile; that decided
    }
    if (check.readFailure) {
        if (!isKeyringUnavailable_) {
            qCWarning(lcAuth) << "Could not read the stored session:" << *check.readFailure;
        }
        // Nothing can be restored, but the service may well be up: the user signs in again.
        setIsKeyringUnavailable(true);
    }
    if (!check.token) {
        setIsOffline(false);
        if (!hasSession()) {
            // No session is kept, or none can be read: this launch is signed out, and so must its
            // events be. The analytics identity may still hold a user whose session ended unseen,
            // held in memory only by a program that was killed.
            analytics_.forgetUserIfAny();
        }
        co_return Restore::nothingStored;
    }
    if (check.answer) {
        setToken(*check.token);
        setUser(check.answer->user);
        analytics_.identify(check.answer->user.id);
        setShouldShowOnboarding(check.answer->shouldShowOnboarding);
        setIsOffline(false);
        clearPendingSignIn();
        endSessionTasks();
        co_return Restore::restored;
    }
    qCWarning(lcAuth) << "The stored session could not be checked:" << check.checkFailure;
    if (check.rejected) {
        co_await forgetStoredSession();
        co_return Restore::rejected;
    }
    setIsOffline(true);
    co_return Restore::unavailable;
}

void AuthStore::retrySessionCheckNow() {
    // A check that is running already answers soon; starting another would only cancel it.
    if (isOffline_ && !hasSession() && !isLoading_) {
        startRestoreRetries(std::chrono::seconds(0));
    }
}

void AuthStore::startRestoreRetries(std::chrono::seconds delay) {
    QPointer<AuthStore> self(this);
    // Replacing the task cancels a waiting back-off step and a check that is still running.
    restoreRetryTask_.start([self, delay](CancellationToken cancel) -> QCoro::Task<> {
        if (self) {
            co_await self->retryRestore(delay, cancel);
        }
    });
}

QCoro::Task<> AuthStore::retryRestore(std::chrono::seconds firstDelay, CancellationToken cancel) {
    // A local, not the parameter: g++ 12 loses track of a coroutine parameter assigned in the body.
    std::chrono::seconds delay = firstDelay;
    while (true) {
        if (delay > std::chrono::seconds(0)) {
            co_await clock_.sleep(delay, cancel);
        }
        if (co_await restoreStoredSession(cancel) != Restore::unavailable) {
            co_return;
        }
        const std::chrono::seconds doubled = delay * 2;
        delay = std::min(std::max(doubled, std::chrono::seconds(firstRestoreRetry)), longestRestoreRetry);
    }
}

QCoro::Task<> AuthStore::forgetStoredSession() {
    setToken(std::nullopt);
    setUser(std::nullopt);
    setShouldShowOnboarding(false);
    setIsOffline(false);
    // Before the keyring is waited for: a quit meanwhile ends the store, and the SDK would keep
    // the user for the next launch.
    analytics_.reset();
    try {
        co_await vault_.remove();
    } catch (const KeychainError& error) {
        qCWarning(lcAuth) << "Could not delete the stored session:" << error.errorDescription();
    }
}

QCoro::Task<> AuthStore::applySession(NativeSessionPayload session, CancellationToken cancel) {
    const QPointer<AuthStore> self(this);
    const quint64 generation = ++sessionGeneration_;
    bool kept = true;
    try {
        co_await vault_.save(session.token);
    } catch (const KeychainError& error) {
        // Held in memory only: it is never written anywhere but the keyring.
        qCWarning(lcAuth) << "The session cannot be kept in the keyring:" << error.errorDescription();
        kept = false;
    }
    if (!self) {
        throw TaskCancelled();
    }
    if (cancel.isCancelled() || generation != sessionGeneration_) {
        // A sign-out or another sign-in came first; the vault must hold what the store holds.
        try {
            if (token_) {
                co_await vault_.save(*token_);
            } else {
                co_await vault_.remove();
            }
        } catch (const KeychainError& error) {
            qCWarning(lcAuth) << "Could not set the stored session straight:" << error.errorDescription();
        }
        throw TaskCancelled();
    }
    setToken(session.token);
    setUser(session.user);
    analytics_.identify(session.user.id);
    setShouldShowOnboarding(session.shouldShowOnboarding);
    setIsOffline(false);
    setIsKeyringUnavailable(!kept);
    // The poll and a callback race for one grant, and the loser's refusal may come in while this
    // session is being kept: no failure of the sign-in is left behind.
    setErrorMessage(std::nullopt);
    clearPendingSignIn();
    endSessionTasks();
}

void AuthStore::endSessionTasks() {
    pollTask_.cancel();
    exchangeTask_.cancel();
    restoreRetryTask_.cancel();
    userRefreshTask_.cancel();
}

QCoro::Task<> AuthStore::endSessionHere() {
    cancelBrowserSignIn();
    restoreRetryTask_.cancel();
    userRefreshTask_.cancel();
    ++sessionGeneration_;
    co_await forgetStoredSession();
}

QCoro::Task<> AuthStore::signOut() {
    const std::optional<QString> previousToken = token_;
    const NativeAuthClient client = client_;
    co_await endSessionHere();
    if (previousToken) {
        try {
            co_await client.logout(*previousToken);
        } catch (const std::exception& error) {
            qCInfo(lcAuth) << "The service was not told about the sign-out:" << errorText(error);
        }
    }
}

void AuthStore::endExpiredSession(const QString& rejectedToken) {
    if (token_ != rejectedToken) {
        return;  // signed out or in again since that request was made
    }
    qCInfo(lcAuth) << "The service no longer accepts the session; signing out";
    endSessionHere();
    setErrorMessage(expiredSessionMessage());
}

void AuthStore::refreshUser() {
    if (!hasSession()) {
        return;
    }
    QPointer<AuthStore> self(this);
    userRefreshTask_.start([self, token = *token_](CancellationToken cancel) -> QCoro::Task<> {
        if (self) {
            co_await self->fetchUser(token, cancel);
        }
    });
}

QCoro::Task<> AuthStore::fetchUser(QString token, CancellationToken cancel) {
    const QPointer<AuthStore> self(this);
    try {
        const NativeUserPayload answer = co_await client_.me(token, cancel);
        if (self && token_ == token) {
            setUser(answer.user);
        }
    } catch (const TaskCancelled&) {
        throw;
    } catch (const NetworkError& error) {
        qCInfo(lcAuth) << "The account could not be fetched again:" << error.errorDescription();
        if (self && error.statusCode() == 401) {
            endExpiredSession(token);
        }
    } catch (const std::exception& error) {
        qCInfo(lcAuth) << "The account could not be fetched again:" << errorText(error);
    }
}

QCoro::Task<> AuthStore::completeOnboarding() {
    if (!token_) {
        setShouldShowOnboarding(false);
        co_return;
    }
    const QPointer<AuthStore> self(this);
    const quint64 generation = sessionGeneration_;
    const NativeUserPayload answer = co_await client_.completeOnboarding(*token_);
    if (!self || generation != sessionGeneration_) {
        co_return;
    }
    setUser(answer.user);
    setShouldShowOnboarding(answer.shouldShowOnboarding);
    setErrorMessage(std::nullopt);
}

void AuthStore::setUser(std::optional<NativeUser> user) {
    user_ = std::move(user);
    emit userChanged();
}

void AuthStore::setToken(std::optional<QString> token) {
    token_ = std::move(token);
}

void AuthStore::setIsLoading(bool value) {
    isLoading_ = value;
    emit isLoadingChanged();
}

void AuthStore::setPendingAuthMessage(std::optional<QString> message) {
    pendingAuthMessage_ = std::move(message);
    emit pendingAuthMessageChanged();
}

void AuthStore::setShouldShowOnboarding(bool value) {
    shouldShowOnboarding_ = value;
    emit shouldShowOnboardingChanged();
}

void AuthStore::setErrorMessage(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void AuthStore::setIsOffline(bool value) {
    if (isOffline_ != value) {
        isOffline_ = value;
        emit isOfflineChanged();
    }
}

void AuthStore::setIsKeyringUnavailable(bool value) {
    if (isKeyringUnavailable_ != value) {
        isKeyringUnavailable_ = value;
        emit isKeyringUnavailableChanged();
    }
}

}  // namespace tavlen
