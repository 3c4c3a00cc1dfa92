/*
 * Starts real copies of a probe program that share one socket path in a temporary folder, and
 * checks what the second copy does. SetUp() waits for the first copy to print "primary", so
 * whatever runSecondCopy() starts later really is the second. The evidence is that copy's exit
 * code and the lines the first one prints, gathered in output. The last test also gives the second
 * copy its own XDG folders and asks xdg-mime who handles the links afterwards.
 */
#include <QDir>
#include <QFile>
#include <QFileInfo>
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
                // Output arrives in pieces, so it is appended and the whole text searched again.
                // Earlier lines stay in it, so a line printed before the call counts too, and two
                // waits may come in either order.
                output += primary.readAllStandardOutput();
                return output.split('\n').contains(line);
            },
            timeoutMs);
    }

    // Runs a second copy to its end; its exit code, or -1 when it did not end.
    int runSecondCopy(const QStringList& urls,
                      const QProcessEnvironment& environment = QProcessEnvironment::systemEnvironment()) {
        QProcess second;
        second.setProcessEnvironment(environment);
        second.start(QStringLiteral(TAVLEN_TEST_INSTANCE), QStringList{socketPath()} + urls);
        // A crash gives -1 as well, since exitCode() means nothing after one.
        if (!second.waitForFinished(timeoutMs) || second.exitStatus() != QProcess::NormalExit)
            return -1;
        EXPECT_FALSE(second.readAllStandardOutput().contains("primary"));
        return second.exitCode();
    }

    // Declared before primary and so destroyed after it: the folder with the socket outlives the
    // process.
    QTemporaryDir folder;
    QProcess primary;
    QByteArray output;
};

bool writeFile(const QString& path, const QString& text) {
    QFile file(path);
    // Left to right: the folder must exist before the file can be opened, and a short write counts
    // as a failure.
    return QDir().mkpath(QFileInfo(path).path()) && file.open(QIODevice::WriteOnly) &&
           file.write(text.toUtf8()) == text.toUtf8().size();
}

QByteArray defaultHandler(const QProcessEnvironment& environment) {
    QProcess query;
    query.setProcessEnvironment(environment);
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/vivurevavo")});
    // If xdg-mime is not there or does not end, the result is empty, which matches no handler a
    // test expects.
    return query.waitForFinished(timeoutMs) ? query.readAllStandardOutput().trimmed() : QByteArray();
}

TEST_F(SingleInstanceTest, ASecondCopyForwardsItsUrlAsksForActivationAndExits) {
    const QString callback = QStringLiteral("vivurevavo://auth/callback?code=abc&state=xyz");
    EXPECT_EQ(runSecondCopy({callback}), 0);
    EXPECT_TRUE(waitForLine("activate"));
    EXPECT_TRUE(waitForLine("url " + callback.toUtf8()));
}

TEST_F(SingleInstanceTest, RejectedUrlsAreDroppedAndTheRestStillArrives) {
    // Begins like an accepted address, so only its length, over 5000 characters, sets it apart.
    const QString oversize =
        QStringLiteral("vivurevavo://auth/callback?code=") + QString(5000, QLatin1Char('a'));
    const QString accepted = QStringLiteral("vivurevavo://auth/callback?code=ok");
    EXPECT_EQ(runSecondCopy({QStringLiteral("https://example.com/phish"), oversize, accepted}), 0);
    EXPECT_TRUE(waitForLine("url " + accepted.toUtf8()));
    EXPECT_EQ(output.count("url "), 1) << output.constData();
}

// A user tried a build tree, whose copy still runs and handles the sign-in links, then installed
// the package. The installed program, started now, hands over to that copy yet takes the links, so
// that they reach it (and through it the running copy) once the build tree is gone. A copy that is
// not the installed one leaves the links where they are.
TEST_F(SingleInstanceTest, AnInstalledSecondCopyTakesTheSignInLinks) {
    const QString probe = QStringLiteral(TAVLEN_TEST_INSTANCE);
    // Each case pairs the program named by the package's entry with the handler expected
    // afterwards. In the first that program is the probe itself, so the probe counts as installed;
    // in the second it is another one, and the local entry keeps the links.
    const std::pair<QString, const char*> cases[] = {
        {probe, "tavlen-text.desktop"},
        {QStringLiteral("/opt/another/tavlen-text"), "tavlen-text-local.desktop"},
    };
    for (const auto& [packagedExecutable, handler] : cases) {
        QTemporaryDir user;
        ASSERT_TRUE(writeFile(user.filePath(QStringLiteral("system/applications/tavlen-text.desktop")),
                              QStringLiteral("[Desktop Entry]\nType=Application\nName=Tavlen Text\n"
                                             "Exec=%1 %u\nMimeType=x-scheme-handler/vivurevavo;\n")
                                  .arg(packagedExecutable)));
        // The local entry names the probe in both cases. arg() fills both %1 places and leaves %u,
        // which is the desktop's own field.
        ASSERT_TRUE(writeFile(user.filePath(QStringLiteral("data/applications/tavlen-text-local.desktop")),
                              QStringLiteral("[Desktop Entry]\nType=Application\nName=Tavlen Text\n"
                                             "Exec=%1 %u\nTryExec=%1\nNoDisplay=true\n"
                                             "MimeType=x-scheme-handler/vivurevavo;\n")
                                  .arg(probe)));
        ASSERT_TRUE(writeFile(user.filePath(QStringLiteral("config/mimeapps.list")),
                              QStringLiteral("[Default Applications]\n"
                                             "x-scheme-handler/vivurevavo=tavlen-text-local.desktop\n")));
        // Only the second copy and the query get these folders; the first copy keeps the
        // environment it was started with.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_DATA_DIRS"), user.filePath(QStringLiteral("system")));
        environment.insert(QStringLiteral("XDG_DATA_HOME"), user.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), user.filePath(QStringLiteral("config")));

        EXPECT_EQ(runSecondCopy({}, environment), 0);
        EXPECT_EQ(defaultHandler(environment).toStdString(), handler) << packagedExecutable.toStdString();
    }
}

}  // namespace
