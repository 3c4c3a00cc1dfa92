/*
 * Stores, reads, replaces and deletes session tokens in a real secret store and checks which item
 * the service chooses. Calls go through awaitTask, which turns an event loop until the job is
 * done. Tests that write use a random service name, while those about the default item only
 * compare names and leave the store alone.
 */
#include "AwaitTask.h"

#include "platform/CrossThread.h"
#include "services/KeychainService.h"
#include "services/Pkce.h"
#include "services/ProgramIdentifier.h"
#include "services/ServiceThread.h"

#include <qt6keychain/keychain.h>

#include <gtest/gtest.h>

namespace tavlen {
namespace {

// Each run uses its own service name, so runs never see each other's items.
KeychainService freshService() {
    // Only the service name is random; the account is the one the program uses.
    return KeychainService(QStringLiteral("tavlen-test-") + pkce::randomUrlSafeString(8),
                           QString::fromLatin1(KeychainService::kAccount));
}

TEST(KeychainServiceTest, SavesReadsReplacesAndDeletesTheToken) {
    const KeychainService keychain = freshService();
    EXPECT_EQ(awaitTask(keychain.read()), std::nullopt);
    EXPECT_NO_THROW(awaitTask(keychain.remove())) << "deleting a missing item succeeds";

    awaitTask(keychain.save(QStringLiteral("first-token")));
    EXPECT_EQ(awaitTask(keychain.read()), QStringLiteral("first-token"));
    // Saving over an existing item must replace it, and the umlaut shows that text beyond ASCII
    // survives the round trip.
    awaitTask(keychain.save(QStringLiteral(u"second-token-ü")));
    EXPECT_EQ(awaitTask(keychain.read()), QStringLiteral(u"second-token-ü"));

    awaitTask(keychain.remove());
    EXPECT_EQ(awaitTask(keychain.read()), std::nullopt);
}

TEST(KeychainServiceTest, ItemThatIsNotUtf8ReadsAsNone) {
    const KeychainService keychain = freshService();
    // Written on the service thread, where every secret-store job of the process runs.
    QEventLoop loop;
    // Starts as a failure, so that only a finished job can turn it into NoError.
    QKeychain::Error error = QKeychain::OtherError;
    QMetaObject::invokeMethod(&serviceThreadHome(), crossThread([&] {
        auto* write = new QKeychain::WritePasswordJob(keychain.service());
        write->setKey(keychain.account());
        // 0xC3 opens a two-byte sequence, but 0x28 cannot continue it, and 0xFF never occurs in
        // UTF-8.
        write->setBinaryData(QByteArray("\xC3\x28\xFF", 3));
        QObject::connect(write, &QKeychain::Job::finished, [&error, &loop, write] {
            error = write->error();
            // The job finishes on the service thread, so quit is posted to this thread. It waits
            // in the queue if the loop is not running yet, and the error is written before it is
            // posted.
            QMetaObject::invokeMethod(&loop, crossThread([&loop] { loop.quit(); }));
        });
        write->start();
    }));
    loop.exec();
    // Without this check a failed write would also read back as none and the test would prove
    // nothing.
    ASSERT_EQ(error, QKeychain::NoError);

    EXPECT_EQ(awaitTask(keychain.read()), std::nullopt);
    awaitTask(keychain.remove());
}

TEST(KeychainServiceTest, DefaultItemNamesTheAppAndTheSessionAccount) {
    // The variable may be set in the environment of the test run and would change the default
    // item.
    qunsetenv(KeychainService::kTestKeyringVariable);
    const KeychainService keychain;
    EXPECT_FALSE(keychain.service().isEmpty());
    EXPECT_EQ(keychain.service(), programIdentifier());
    EXPECT_EQ(keychain.account(), QStringLiteral("native-session-token"));
}

// A program the tests start never reaches the item of the copy a user signed in with, and the
// variable that says so cannot name any other item.
TEST(KeychainServiceTest, TheTestsVariableSwitchesToTheTestsItemOnly) {
    const struct {
        const char* value;
        QString service;
    } cases[] = {
        {"", programIdentifier()},
        {"1", QStringLiteral("tavlen-text-test")},
        {"some-other-program", QStringLiteral("tavlen-text-test")},
    };
    // Were both names equal, the cases could not tell which item was chosen.
    ASSERT_NE(programIdentifier(), QStringLiteral("tavlen-text-test"));
    for (const auto& c : cases) {
        // The variable is read when the service is constructed, so it is set anew before each
        // construction.
        qputenv(KeychainService::kTestKeyringVariable, c.value);
        const KeychainService keychain;
        EXPECT_EQ(keychain.service(), c.service) << "with '" << c.value << "'";
        EXPECT_EQ(keychain.account(), QStringLiteral("native-session-token")) << "with '" << c.value << "'";
    }
    EXPECT_EQ(KeychainService::testItem().service(), QStringLiteral("tavlen-text-test"));
    // Later tests in the same process would otherwise get the tests' item.
    qunsetenv(KeychainService::kTestKeyringVariable);
}

}  // namespace
}  // namespace tavlen
