/*
 * Checks how copies of the program share one local socket path: the copy that claims it first
 * listens there, and a later claim connects and hands its messages to the listener. Each test uses
 * a path in a fresh temporary folder. Delivery needs the event loop, so the tests wait on a signal
 * spy.
 */
#include "platform/InstanceChannel.h"

#include <QLocalSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int timeoutMs = 20000;

TEST(InstanceChannel, FirstClaimListensAndASecondHandsItsMessagesOver) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("instance"));
    InstanceChannel primary(path);
    QSignalSpy received(&primary, &InstanceChannel::messageReceived);
    // The first claimer's own message is not announced: the spy's first entry below is "first",
    // not "unused".
    ASSERT_EQ(primary.claim({"unused"}), InstanceChannel::Role::primary);
    EXPECT_EQ(QFile::permissions(path) & (QFile::ReadOther | QFile::WriteOther | QFile::ReadGroup), 0);

    // A second claim in the same process works like a second copy: it connects and writes, and
    // the primary reads once the event loop runs.
    InstanceChannel secondary(path);
    EXPECT_EQ(secondary.claim({"first", "second"}), InstanceChannel::Role::secondary);
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 2; }, timeoutMs));
    EXPECT_EQ(received.at(0).first().toByteArray(), QByteArray("first"));
    EXPECT_EQ(received.at(1).first().toByteArray(), QByteArray("second"));
}

TEST(InstanceChannel, CutsOffAConnectionWithAnOversizeLine) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("instance"));
    InstanceChannel primary(path);
    QSignalSpy received(&primary, &InstanceChannel::messageReceived);
    ASSERT_EQ(primary.claim({}), InstanceChannel::Role::primary);

    QLocalSocket flood;
    flood.connectToServer(path);
    ASSERT_TRUE(flood.waitForConnected(timeoutMs));
    // The line is 10 bytes over the limit. "after" would be a valid line by itself, but it must be
    // dropped with the connection: the first message received has to be "next".
    flood.write(QByteArray(InstanceChannel::maximumLineBytes + 10, 'x') + "\nafter\n");
    flood.flush();
    ASSERT_TRUE(QTest::qWaitFor([&] { return flood.state() == QLocalSocket::UnconnectedState; }, timeoutMs));

    InstanceChannel(path).claim({"next"});
    ASSERT_TRUE(QTest::qWaitFor([&] { return received.count() == 1; }, timeoutMs));
    EXPECT_EQ(received.first().first().toByteArray(), QByteArray("next"));
}

TEST(InstanceChannel, TakesOverASocketLeftByACopyThatEnded) {
    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("instance"));
    // An empty plain file accepts no connection, so a claim that finds one must replace it and
    // become primary.
    QFile leftover(path);
    ASSERT_TRUE(leftover.open(QIODevice::WriteOnly));
    leftover.close();
    InstanceChannel channel(path);
    EXPECT_EQ(channel.claim({}), InstanceChannel::Role::primary);
}

}  // namespace
