// Where the session token survives a relaunch. The application keeps it in the desktop's Secret
// Service through KeychainService; every operation may fail with KeychainError.
#pragma once

#include <QCoro/QCoroTask>
#include <QFuture>
#include <QString>

#include <functional>
#include <optional>

#include "services/KeychainService.h"

namespace tavlen {

// Reads the stored token: none when no token is stored. It holds all it reads with, so it may run
// on any thread, also after the vault that made it is gone.
using TokenRead = std::function<QCoro::Task<std::optional<QString>>()>;

// Used on one thread, the one that made it.
class TokenVault {
public:
    virtual ~TokenVault() = default;

    virtual QCoro::Task<> save(QString token) = 0;
    // The read as things stand now, to be run elsewhere: the check of the kept session runs it on
    // the service thread (ServiceThread.h), where at start-up it may wait behind a keyring slow to
    // answer until a quit has destroyed the vault and the store.
    virtual TokenRead prepareRead() = 0;
    // Succeeds when none is stored.
    virtual QCoro::Task<> remove() = 0;
};

class KeychainTokenVault : public TokenVault {
public:
    explicit KeychainTokenVault(KeychainService keychain = KeychainService())
        : keychain_(std::move(keychain)) {}

    // Starts reading the stored token on the service thread now; the next read prepared takes that
    // answer, or what the read threw. For the program's start: the secret store's first answer
    // (its library loaded, its connection opened) takes tens of milliseconds, and the read begins
    // before the stores that ask for it are built. A save or a remove meanwhile drops it.
    void readAhead();

    QCoro::Task<> save(QString token) override;
    TokenRead prepareRead() override;
    QCoro::Task<> remove() override;

private:
    KeychainService keychain_;
    std::optional<QFuture<std::optional<QString>>> readAhead_;
};

}  // namespace tavlen
