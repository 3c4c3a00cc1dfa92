#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

constexpr int timeoutMs = 20000;

// Copies of the app reduced to the single-instance guard (tools/instance_probe.cpp).
class SingleInstanceTest : public testing::Test {
protected:
    void SetUp() override {
        primary.start(QStringLiteral(TAVLEN_TEST_INSTANCE), {socketPath()});
        ASSERT_TRUE(waitForLine(QByteArrayLiteral("primary")));
    }
    void TearDown() override {
        primary.kill();
        primary.waitForFinished(timeoutMs);
    }

    QString socketPath() const { return folder.filePath(QStringLiteral("instance")); }

    bool waitForLine(const QByteArray& line) {
        return QTest::qWaitFor(
            [&] {
                output += primary.readAllStandardOutput();
                return output.split('\n').contains(line);
            },
            timeoutMs);
    }

    // Runs a second copy to its end; its exit code, or -1 when it did not end.
    int runSecondCopy(const QStringList& urls) {
        QProcess second;
        second.start(QStringLiteral(TAVLEN_TEST_INSTANCE), QStringList{socketPath()} + urls);
        if (!second.waitForFinished(timeoutMs) || second.exitStatus() != QProcess::NormalExit)
            return -1;
        EXPECT_FALSE(second.readAllStandardOutput().contains("primary"));
        return second.exitCode();
    }

    QTemporaryDir folder;
    QProcess primary;
    QByteArray output;
};

TEST_F(SingleInstanceTest, ASecondCopyForwardsItsUrlAsksForActivationAndExits) {
    const QString callback = QStringLiteral("vivurevavo://auth/callback?code=abc&state=xyz");
    EXPECT_EQ(runSecondCopy({callback}), 0);
    EXPECT_TRUE(waitForLine("activate"));
    EXPECT_TRUE(waitForLine("url " + callback.toUtf8()));
}

TEST_F(SingleInstanceTest, RejectedUrlsAreDroppedAndTheRestStillArrives) {
    const QString oversize =
        QStringLiteral("vivurevavo://auth/callback?code=") + QString(5000, QLatin1Char('a'));
    const QString accepted = QStringLiteral("vivurevavo://auth/callback?code=ok");
    EXPECT_EQ(runSecondCopy({QStringLiteral("https://example.com/phish"), oversize, accepted}), 0);
    EXPECT_TRUE(waitForLine("url " + accepted.toUtf8()));
    EXPECT_EQ(output.count("url "), 1) << output.constData();
}

}  // namespace
