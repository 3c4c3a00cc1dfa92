/*
 * Hands out reads of the stored token that own all they need, and uses a read started early at
 * most once: preparing a read moves it out, while saving or removing discards it.
 */
#include "stores/TokenVault.h"

#include <QCoro/QCoroFuture>

#include <utility>

#include "services/ServiceThread.h"

namespace tavlen {
namespace {

// Its own copies, in the coroutine's frame: the caller may drop the read that started it.
QCoro::Task<std::optional<QString>> readToken(KeychainService keychain,
                                              std::optional<QFuture<std::optional<QString>>> ahead) {
    if (ahead) {
        co_return co_await *ahead;
    }
    co_return co_await keychain.read();
}

}  // namespace

void KeychainTokenVault::readAhead() {
    readAhead_ = startOnServiceThread<std::optional<QString>>(
        [keychain = keychain_]() -> QCoro::Task<std::optional<QString>> {
            co_return co_await keychain.read();
        });
}

QCoro::Task<> KeychainTokenVault::save(QString token) {
    // A read begun before this save may carry the old token, so the next prepared read must ask
    // the keychain again.
    readAhead_.reset();
    return keychain_.save(std::move(token));
}

TokenRead KeychainTokenVault::prepareRead() {
    return [keychain = keychain_, ahead = std::exchange(readAhead_, std::nullopt)] {
        return readToken(keychain, ahead);
    };
}

QCoro::Task<> KeychainTokenVault::remove() {
    readAhead_.reset();
    return keychain_.remove();
}

}  // namespace tavlen
