// The signed-in user's usage report for the dashboard: fetched in the user's current time zone,
// cleared when the user signs out or changes, and fetched again by itself after a failure, 15
// seconds apart, at most three times in a row. Every fetch also has the auth store fetch the user
// again, whose billing the plan cards show.
#pragma once

#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

#include "model/UsageModels.h"
#include "services/Cancellation.h"
#include "services/NativeAuthClient.h"
#include "stores/StoreClock.h"

namespace tavlen {

class AuthStore;

class UsageStatsStore : public QObject {
    Q_OBJECT
    Q_PROPERTY(std::optional<tavlen::UsageStats> stats READ stats NOTIFY statsChanged)
    Q_PROPERTY(bool isLoading READ isLoading NOTIFY isLoadingChanged)
    Q_PROPERTY(std::optional<QString> errorMessage READ errorMessage NOTIFY errorMessageChanged)
    Q_PROPERTY(int retryAttempt READ retryAttempt NOTIFY retryAttemptChanged)
    Q_PROPERTY(bool hasExhaustedRetries READ hasExhaustedRetries NOTIFY hasExhaustedRetriesChanged)

public:
    static constexpr int maxRetryAttempts = 3;
    static constexpr std::chrono::seconds retryDelay{15};

    // The identifier of the time zone the user is in now, such as "Europe/Berlin".
    using TimeZoneSource = std::function<QString()>;
    static QString systemTimeZoneId();

    UsageStatsStore(AuthStore& auth, NativeAuthClient client, StoreClock& clock = StoreClock::system(),
                    TimeZoneSource timeZone = &UsageStatsStore::systemTimeZoneId, QObject* parent = nullptr);

    const std::optional<UsageStats>& stats() const { return stats_; }
    bool isLoading() const { return isLoading_; }
    const std::optional<QString>& errorMessage() const { return errorMessage_; }
    // Automatic retries scheduled since the last success or caller's refresh.
    int retryAttempt() const { return retryAttempt_; }
    bool hasExhaustedRetries() const { return hasExhaustedRetries_; }

    // Returns at once; the fetch runs as a task. `force` replaces a running fetch; `isRetry` marks
    // the store's own retries, which keep counting.
    void refresh(bool force, bool isRetry = false);

signals:
    void statsChanged();
    void isLoadingChanged();
    void errorMessageChanged();
    void retryAttemptChanged();
    void hasExhaustedRetriesChanged();

private:
    QCoro::Task<> load(QString token, CancellationToken cancel);
    void scheduleRetry();
    // Cancels a waiting retry and starts counting attempts again.
    void forgetRetries();
    void resetForSignedOut();
    void followUser();

    void setStats(std::optional<UsageStats> stats);
    void setIsLoading(bool value);
    void setErrorMessage(std::optional<QString> message);
    void setRetryAttempt(int value);
    void setHasExhaustedRetries(bool value);

    AuthStore& auth_;
    NativeAuthClient client_;
    StoreClock& clock_;
    TimeZoneSource timeZone_;

    std::optional<UsageStats> stats_;
    bool isLoading_ = false;
    std::optional<QString> errorMessage_;
    int retryAttempt_ = 0;
    bool hasExhaustedRetries_ = false;
    // The user whose report `stats_` holds; another user's report is never shown.
    std::optional<QString> currentUserId_;

    CancellableTask refreshTask_;
    CancellableTask retryTask_;
};

}  // namespace tavlen
