// Where the session token survives a relaunch. The application keeps it in the desktop's Secret
// Service through KeychainService; every operation may fail with KeychainError.
#pragma once

#include <QCoro/QCoroTask>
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

    QCoro::Task<> save(QString token) override { return keychain_.save(std::move(token)); }
    QCoro::Task<std::optional<QString>> read() override { return keychain_.read(); }
    QCoro::Task<> remove() override { return keychain_.remove(); }

private:
    KeychainService keychain_;
};

}  // namespace tavlen
