// The browser sign-in of the auth store: opening the service's page, polling for the session it
// grants, and the callback URL that completes it.
#include "stores/AuthStore.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QPointer>

#include "services/Pkce.h"
#include "stores/CallbackQuery.h"
#include "stores/ErrorText.h"

namespace tavlen {

Q_DECLARE_LOGGING_CATEGORY(lcAuth)

namespace {
const QString waitingMessage =
    QCoreApplication::translate("tavlen::AuthBrowserSignIn", "Waiting for browser sign-in...");
}

void AuthStore::resumePendingBrowserSignIn() {
    const std::optional<QString> state = pending_.state();
    const std::optional<QString> verifier = pending_.verifier();
    if (!state || !verifier) {
        return;
    }
    const double startedAt = pending_.startedAt();
    const double elapsed = static_cast<double>(clock_.now().toMSecsSinceEpoch()) / 1000.0 - startedAt;
    if (startedAt <= 0 || elapsed > static_cast<double>(pendingAuthTimeout.count())) {
        clearPendingSignIn();
        return;
    }
    startPolling(*state, *verifier);
}

void AuthStore::startBrowserSignIn(const QString& path, const std::optional<QString>& authFlow) {
    QString state;
    QString verifier;
    try {
        state = pkce::randomUrlSafeString(16);
        verifier = pkce::randomUrlSafeString(32);
    } catch (const RandomSourceError& error) {
        setErrorMessage(error.errorDescription());
        return;
    }
    pending_.store(state, verifier, clock_.now());
    startPolling(state, verifier);
    const QUrl url =
        browserSignInUrl(client_.baseUrl(), path, state, pkce::codeChallenge(verifier), authFlow);
    const QPointer<AuthStore> self(this);
    openUrl_(url, [self, state] {
        if (self) {
            self->browserDidNotOpen(state);
        }
    });
}

// Only the sign-in that opened the page ends: a later one, or a session that came meanwhile,
// stays as it is.
void AuthStore::browserDidNotOpen(const QString& state) {
    if (pending_.state() != state) {
        return;
    }
    pollTask_.cancel();
    clearPendingSignIn();
    setErrorMessage(QCoreApplication::translate(
        "tavlen::AuthBrowserSignIn",
        "Could not open your browser for sign-in. Check your default browser and try again."));
}

void AuthStore::startPolling(QString state, QString verifier) {
    pollTask_.cancel();
    setIsLoading(false);
    setPendingAuthMessage(waitingMessage);
    setErrorMessage(std::nullopt);
    QPointer<AuthStore> self(this);
    pollTask_.start([self, state, verifier](CancellationToken cancel) -> QCoro::Task<> {
        if (self) {
            co_await self->poll(state, verifier, cancel);
        }
    });
}

QCoro::Task<> AuthStore::poll(QString state, QString verifier, CancellationToken cancel) {
    for (int attempt = 1;; ++attempt) {
        cancel.throwIfCancelled();
        std::optional<NativeSessionPayload> session;
        bool failed = false;
        try {
            session = co_await client_.poll(state, verifier, cancel);
            if (session) {
                co_await applySession(*session, cancel);
                setIsLoading(false);
                co_return;
            }
        } catch (const TaskCancelled&) {
            throw;
        } catch (const std::exception& error) {
            // A failed poll counts as an attempt; the sign-in may still complete.
            qCInfo(lcAuth) << "A sign-in poll failed:" << errorText(error);
            failed = true;
        }
        if (!failed && co_await restoreStoredSession(cancel) == Restore::restored) {
            co_return;
        }
        co_await clock_.sleep(pendingPollInterval, cancel);
        if (attempt == maxPollAttempts) {
            if (!hasSession()) {
                setErrorMessage(
                    QStringLiteral("Sign-in timed out. Start again from Login or Create Account."));
            }
            clearPendingSignIn();
            co_return;
        }
    }
}

QCoro::Task<> AuthStore::handleCallback(QUrl url) {
    if (url.scheme() != QLatin1String("vivurevavo") || url.host() != QLatin1String("auth") ||
        url.path() != QLatin1String("/callback")) {
        co_return;
    }
    const std::optional<QString> code = firstQueryValue(url, QStringLiteral("code"));
    const std::optional<QString> state = firstQueryValue(url, QStringLiteral("state"));
    const std::optional<QString> storedState = pending_.state();
    const std::optional<QString> verifier = pending_.verifier();
    if (!code || !state || !storedState || *state != *storedState || !verifier) {
        if (!hasSession()) {
            setErrorMessage(
                QCoreApplication::translate("tavlen::AuthBrowserSignIn", "Invalid native auth callback."));
        }
        co_return;
    }

    // The same link handed over again (a reloaded page, a second copy passing it on) while its
    // code is being exchanged: the service grants a code once, so a second exchange would fail
    // and replacing the first would lose the session it brings.
    if (exchangingCode_ == *code) {
        co_return;
    }

    setIsLoading(true);
    setErrorMessage(std::nullopt);
    const QPointer<AuthStore> self(this);
    const quint64 generation = sessionGeneration_;
    const CancellationToken cancel = exchangeTask_.renew();
    exchangingCode_ = *code;
    std::optional<QString> failure;
    try {
        const NativeSessionPayload session = co_await client_.exchange(*code, *state, *verifier, cancel);
        if (!self) {
            co_return;
        }
        if (generation == sessionGeneration_) {
            co_await applySession(session, cancel);
        }
    } catch (const TaskCancelled&) {
        // Cancelled, signed out or signed in another way meanwhile: this answer no longer counts.
    } catch (const std::exception& error) {
        failure = errorText(error);
    }
    if (!self) {
        co_return;
    }
    if (exchangingCode_ == *code) {
        exchangingCode_.reset();
    }
    if (failure) {
        setErrorMessage(failure);
    }
    setIsLoading(false);
}

void AuthStore::clearPendingSignIn() {
    pending_.clear();
    setPendingAuthMessage(std::nullopt);
}

void AuthStore::cancelBrowserSignIn() {
    pollTask_.cancel();
    exchangeTask_.cancel();
    clearPendingSignIn();
    setIsLoading(false);
}

}  // namespace tavlen
