#include "stores/TokenVault.h"

#include <QCoro/QCoroFuture>

#include <utility>

#include "services/ServiceThread.h"

namespace tavlen {

void KeychainTokenVault::readAhead() {
    QFuture<std::optional<QString>> answer = startOnServiceThread<std::optional<QString>>(
        [keychain = keychain_]() -> QCoro::Task<std::optional<QString>> {
            co_return co_await keychain.read();
        });
    const QMutexLocker locker(&readAheadLock_);
    readAhead_ = std::move(answer);
}

void KeychainTokenVault::dropReadAhead() {
    const QMutexLocker locker(&readAheadLock_);
    readAhead_.reset();
}

QCoro::Task<> KeychainTokenVault::save(QString token) {
    dropReadAhead();
    return keychain_.save(std::move(token));
}

QCoro::Task<std::optional<QString>> KeychainTokenVault::read() {
    std::optional<QFuture<std::optional<QString>>> ahead;
    {
        const QMutexLocker locker(&readAheadLock_);
        ahead = std::exchange(readAhead_, std::nullopt);
    }
    if (ahead) {
        co_return co_await *ahead;
    }
    co_return co_await keychain_.read();
}

QCoro::Task<> KeychainTokenVault::remove() {
    dropReadAhead();
    return keychain_.remove();
}

}  // namespace tavlen
