#include "app/SystemHooks.h"
#include "platform/DesktopEntries.h"

#include <QCoreApplication>
#include <QFile>
#include <QFutureWatcher>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using namespace tavlen;

constexpr int timeoutMs = 30000;

// Private XDG folders, so that nothing of the user's desktop is touched.
class SystemHooksTest : public testing::Test {
protected:
    void SetUp() override {
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    }

    QTemporaryDir folder;
};

TEST_F(SystemHooksTest, RegistersTheAppAsTheSchemeHandler) {
    QFuture<bool> registration = registerURLScheme();
    ASSERT_TRUE(QTest::qWaitFor([&] { return registration.isFinished(); }, timeoutMs));
    ASSERT_TRUE(registration.result());

    QFile entry(DesktopEntries::handlerEntryPath());
    ASSERT_TRUE(entry.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(entry.readAll());
    EXPECT_TRUE(text.contains(QStringLiteral("MimeType=x-scheme-handler/vivurevavo;")));
    EXPECT_TRUE(text.contains(QCoreApplication::applicationFilePath() + QStringLiteral(" %u")));

    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/vivurevavo")});
    ASSERT_TRUE(query.waitForFinished(timeoutMs));
    EXPECT_EQ(query.readAllStandardOutput().trimmed(), QByteArray(DesktopEntries::handlerFileName));
}

// Installed from the package: a user entry of the same name would hide the package's entry from
// the application menu, so none is written and one left by an earlier run goes.
TEST_F(SystemHooksTest, InstalledCopyUsesThePackagesEntry) {
    const QString system = folder.filePath(QStringLiteral("system"));
    const QString executable = QCoreApplication::applicationFilePath();
    ASSERT_TRUE(DesktopEntries::writeEntry(
        system + QStringLiteral("/applications/") + DesktopEntries::handlerFileName,
        QStringLiteral("[Desktop Entry]\nType=Application\nName=Tavlen Text\n"
                       "Exec=%1 %u\nMimeType=x-scheme-handler/vivurevavo;\n")
            .arg(executable)));
    ASSERT_TRUE(
        DesktopEntries::writeEntry(DesktopEntries::handlerEntryPath(),
                                   DesktopEntries::entryText(executable, QStringLiteral("vivurevavo"))));
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", system.toUtf8());

    EXPECT_EQ(DesktopEntries::registerSchemeHandler(executable, QStringLiteral("vivurevavo")), QString());
    EXPECT_FALSE(QFile::exists(DesktopEntries::handlerEntryPath()));
    QProcess query;
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/vivurevavo")});
    ASSERT_TRUE(query.waitForFinished(timeoutMs));
    EXPECT_EQ(query.readAllStandardOutput().trimmed(), QByteArray(DesktopEntries::handlerFileName));

    // The package's entry of another program (a second build, say) is not ours.
    DesktopEntries::writeEntry(system + QStringLiteral("/applications/") + DesktopEntries::handlerFileName,
                               QStringLiteral("[Desktop Entry]\nExec=/usr/bin/tavlen-text %u\n"
                                              "MimeType=x-scheme-handler/vivurevavo;\n"));
    EXPECT_EQ(DesktopEntries::registerSchemeHandler(executable, QStringLiteral("vivurevavo")), QString());
    EXPECT_TRUE(QFile::exists(DesktopEntries::handlerEntryPath()));
    qputenv("XDG_DATA_DIRS", dataDirs);
}

TEST_F(SystemHooksTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    const QString path = DesktopEntries::autostartEntryPath();
    ASSERT_TRUE(path.startsWith(folder.path()));
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(isLaunchAtLoginEnabled());
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_TRUE(setLaunchAtLogin(false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    EXPECT_TRUE(setLaunchAtLogin(false));
}

TEST_F(SystemHooksTest, OnlyAnEntryTheDesktopWouldStartCountsAsLaunchAtLogin) {
    const std::pair<const char*, bool> cases[] = {
        {"[Desktop Entry]\nType=Application\nExec=tavlen-text\n", true},
        {"[Desktop Entry]\nExec=tavlen-text\nHidden=true\n", false},
        {"[Desktop Entry]\nExec=tavlen-text\nX-GNOME-Autostart-enabled=false\n", false},
        {"[Desktop Entry]\nExec=tavlen-text\n[Desktop Action quit]\nHidden=true\n", true},
    };
    for (const auto& [text, enabled] : cases) {
        ASSERT_TRUE(
            DesktopEntries::writeEntry(DesktopEntries::autostartEntryPath(), QString::fromUtf8(text)));
        EXPECT_EQ(isLaunchAtLoginEnabled(), enabled) << text;
    }
}

TEST_F(SystemHooksTest, LaunchAtLoginReportsAFolderItCannotWrite) {
    QFile blocker(folder.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(setLaunchAtLogin(true));
}

}  // namespace
