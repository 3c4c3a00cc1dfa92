#include "AwaitTask.h"

#include "services/KeychainService.h"

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// ctest runs every test in a process of its own, so pointing this one at a bus that does not
// exist leaves it without any secret store.
TEST(KeychainWithoutSecretServiceTest, FailsInsteadOfStoringInPlainText) {
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=/nonexistent/tavlen-test-bus");
    const KeychainService keychain(QStringLiteral("tavlen-test-no-store"),
                                   QStringLiteral("native-session-token"));
    try {
        awaitTask(keychain.save(QStringLiteral("secret-token")));
        FAIL() << "the token was stored without a secret store";
    } catch (const KeychainError& error) {
        EXPECT_NE(error.status(), KeychainError::success);
        EXPECT_TRUE(error.errorDescription().startsWith(QStringLiteral("Keychain error: -")));
    }
    std::optional<QString> readBack;
    try {
        readBack = awaitTask(keychain.read());
    } catch (const KeychainError&) {
    }
    EXPECT_NE(readBack, QStringLiteral("secret-token"));
}

}  // namespace
}  // namespace tavlen
