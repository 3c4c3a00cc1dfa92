// Keeps the session token of the signed-in user in the desktop's Secret Service, as one item
// with the service and account attributes below. There is no fallback to a plain-text store: when
// no Secret Service answers, every call fails with KeychainError.
#pragma once

#include "model/LocalizedError.h"

#include <QCoroTask>
#include <QString>

#include <cstdint>
#include <optional>

namespace tavlen {

// A failure of the secret store, as a status of the keychain convention the stored-token code was
// written against (0 success, -25300 item not found, ...). Described as "Keychain error: <status>".
class KeychainError : public LocalizedError {
public:
    static constexpr std::int32_t success = 0;
    static constexpr std::int32_t itemNotFound = -25300;
    static constexpr std::int32_t userCanceled = -128;
    static constexpr std::int32_t authFailed = -25293;
    static constexpr std::int32_t notAvailable = -25291;
    static constexpr std::int32_t noAccessForItem = -25243;
    static constexpr std::int32_t unimplemented = -4;
    static constexpr std::int32_t internalComponent = -2070;

    explicit KeychainError(std::int32_t status) : status_(status) {}
    std::int32_t status() const { return status_; }
    QString errorDescription() const override;

private:
    std::int32_t status_;
};

// The status of a secret-store job's error code (QKeychain::Error).
std::int32_t keychainStatus(int jobError);

class KeychainService {
public:
    static constexpr const char* kAccount = "native-session-token";
    // Set and not empty, this variable makes the program keep its session in the tests' item
    // (kTestService) instead of its own: the tests run the real program, also on a contributor's
    // machine, whose keyring may hold the session of an installed copy. The variable names no
    // item, so whoever sets it can point the program at that one alone, never at another
    // program's secret.
    static constexpr const char* kTestKeyringVariable = "TAVLEN_TEST_KEYRING";
    static constexpr const char* kTestService = "tavlen-text-test";

    // service: the program's identifier (programIdentifier()), or kTestService as above.
    KeychainService();
    KeychainService(QString service, QString account);
    // The item of the tests: kTestService, with the program's account.
    static KeychainService testItem();

    const QString& service() const { return service_; }
    const QString& account() const { return account_; }

    // The calls run without blocking the calling thread; the secret store's jobs run on the service
    // thread (ServiceThread.h). The secret store's library runs all jobs of a process through one
    // queue on the thread of its first job, so every job of the process must run there. The
    // service object may be destroyed while a call runs.

    // Replaces the stored token: deletes the item, then writes the new one.
    QCoro::Task<> save(QString token) const;
    // None when there is no item, or when its bytes are not UTF-8.
    QCoro::Task<std::optional<QString>> read() const;
    // Succeeds when there was no item.
    QCoro::Task<> remove() const;

private:
    QString service_;
    QString account_;
};

}  // namespace tavlen
