/*
 * Keeps one user's usage report in step with the auth store and announces each change of its
 * fields by a signal. A refresh settles whose report is held, has the user fetched again and
 * starts the load as a task. A failed load schedules a delayed retry, which enters through the
 * same refresh but keeps the attempt count. Signing out, or a change of user, cancels both tasks
 * before the fields are cleared, so that a late answer cannot fill them again.
 */
#include "stores/UsageStatsStore.h"

#include <QLoggingCategory>
#include <QPointer>
#include <QTimeZone>

#include "stores/AuthStore.h"

namespace tavlen {

namespace {
Q_LOGGING_CATEGORY(lcUsage, "tavlen.usage")
}

QString UsageStatsStore::systemTimeZoneId() {
    return QString::fromUtf8(QTimeZone::systemTimeZoneId());
}

UsageStatsStore::UsageStatsStore(AuthStore& auth, NativeAuthClient client, StoreClock& clock,
                                 TimeZoneSource timeZone, QObject* parent)
    : QObject(parent),
      auth_(auth),
      client_(std::move(client)),
      clock_(clock),
      timeZone_(std::move(timeZone)) {
    connect(&auth_, &AuthStore::userChanged, this, &UsageStatsStore::followUser);
}

// Forgets the report as soon as its user signs out or another user signs in, rather than at the
// next refresh.
void UsageStatsStore::followUser() {
    const std::optional<NativeUser>& user = auth_.user();
    // With no current user id there is no report to forget, so a first sign-in passes through
    // without a reset.
    if (!user || (currentUserId_ && *currentUserId_ != user->id)) {
        resetForSignedOut();
    }
}

void UsageStatsStore::refresh(bool force, bool isRetry) {
    const std::optional<QString> token = auth_.token();
    const std::optional<NativeUser> user = auth_.user();
    if (!token || !user) {
        resetForSignedOut();
        return;
    }
    if (isLoading_ && !force) {
        return;
    }
    // An empty id differs from every user id, so the first refresh after a reset also counts as
    // another user.
    const bool otherUser = currentUserId_ != user->id;
    if (!isRetry || otherUser) {
        forgetRetries();
    } else {
        // On a retry this is the very task that is calling; it does nothing more after the call.
        // The count must stay, or the retries would never run out.
        retryTask_.cancel();
    }
    if (otherUser) {
        setStats(std::nullopt);
        setErrorMessage(std::nullopt);
        currentUserId_ = user->id;
    }
    // The plan card's quota comes with the account, not with the report: both are fetched anew,
    // so that the two never disagree.
    auth_.refreshUser();
    QPointer<UsageStatsStore> self(this);
    refreshTask_.start([self, token = *token](CancellationToken cancel) -> QCoro::Task<> {
        if (self) {
            co_await self->load(token, cancel);
        }
    });
}

QCoro::Task<> UsageStatsStore::load(QString token, CancellationToken cancel) {
    setIsLoading(true);
    setErrorMessage(std::nullopt);
    std::optional<UsageStats> report;
    try {
        report = co_await client_.usage(token, timeZone_(), cancel);
    } catch (const TaskCancelled&) {
        throw;  // the fetch that replaced this one owns the fields now
    } catch (const std::exception& error) {
        // A cancelled fetch may also end in an ordinary error. Without this check it would set the
        // error message and schedule a retry over its successor.
        cancel.throwIfCancelled();
        qCInfo(lcUsage) << "The usage report could not be fetched:" << error.what();
    }
    if (report) {
        setStats(std::move(report));
        forgetRetries();
    } else {
        setErrorMessage(QStringLiteral("Unable to connect to the server."));
        scheduleRetry();
    }
    setIsLoading(false);
}

void UsageStatsStore::scheduleRetry() {
    // The first failure schedules attempt 1, and failures of attempts 1 and 2 schedule the next.
    // When attempt 3 fails the count is 3, so four fetches in all have failed before the store
    // gives up.
    if (retryAttempt_ >= maxRetryAttempts) {
        setHasExhaustedRetries(true);
        return;
    }
    setHasExhaustedRetries(false);
    setRetryAttempt(retryAttempt_ + 1);
    QPointer<UsageStatsStore> self(this);
    retryTask_.start([self](CancellationToken cancel) -> QCoro::Task<> {
        if (!self) {
            co_return;
        }
        co_await self->clock_.sleep(retryDelay, cancel);
        // The store may have been destroyed during the wait, so the pointer is checked again.
        if (self) {
            self->refresh(true, true);
        }
    });
}

void UsageStatsStore::forgetRetries() {
    retryTask_.cancel();
    setRetryAttempt(0);
    setHasExhaustedRetries(false);
}

void UsageStatsStore::resetForSignedOut() {
    refreshTask_.cancel();
    forgetRetries();
    currentUserId_.reset();
    setStats(std::nullopt);
    setErrorMessage(std::nullopt);
    // A cancelled load leaves by an exception before its own last line, so the flag has to be
    // cleared here.
    setIsLoading(false);
}

void UsageStatsStore::setStats(std::optional<UsageStats> stats) {
    stats_ = std::move(stats);
    emit statsChanged();
}

void UsageStatsStore::setIsLoading(bool value) {
    isLoading_ = value;
    emit isLoadingChanged();
}

void UsageStatsStore::setErrorMessage(std::optional<QString> message) {
    errorMessage_ = std::move(message);
    emit errorMessageChanged();
}

void UsageStatsStore::setRetryAttempt(int value) {
    retryAttempt_ = value;
    emit retryAttemptChanged();
}

void UsageStatsStore::setHasExhaustedRetries(bool value) {
    hasExhaustedRetries_ = value;
    emit hasExhaustedRetriesChanged();
}

}  // namespace tavlen
