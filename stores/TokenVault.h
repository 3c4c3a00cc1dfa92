// Where the session token survives a relaunch. The application keeps it in the desktop's Secret
// Service through KeychainService; every operation may fail with KeychainError.
#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QMutex>
#include <QString>

#include <optional>

#include "services/KeychainService.h"

namespace tavlen {

class TokenVault {
public:
    virtual ~TokenVault() = default;

    virtual QCoro::Task<> save(QString token) = 0;
    // None when no token is stored. Called on the service thread (ServiceThread.h), where the
    // check of the kept session runs: the vault outlives the stores that use it.
    virtual QCoro::Task<std::optional<QString>> read() = 0;
    // Succeeds when none is stored.
    virtual QCoro::Task<> remove() = 0;
};

class KeychainTokenVault : public TokenVault {
public:
    explicit KeychainTokenVault(KeychainService keychain = KeychainService())
        : keychain_(std::move(keychain)) {}

    // Starts reading the stored token on the service thread now; the next read() takes that
    // answer, or what the read threw. For the program's start: the secret store's first answer
    // (its library loaded, its connection opened) takes tens of milliseconds, and the read begins
    // before the stores that ask for it are built. A save or a remove meanwhile drops it.
    void readAhead();

    QCoro::Task<> save(QString token) override;
    QCoro::Task<std::optional<QString>> read() override;
    QCoro::Task<> remove() override;

private:
    void dropReadAhead();

    KeychainService keychain_;
    // Set on the thread that asked for it, taken on the service thread.
    QMutex readAheadLock_;
    std::optional<QFuture<std::optional<QString>>> readAhead_;
};

}  // namespace tavlen
