/*
 * Exercises the desktop integration in private XDG folders: which entry handles the program's link
 * scheme, and whether the program starts at login. The tests prepare entry files, call the code
 * under test, then look at the files that remain or ask xdg-mime for the default handler. The
 * folders are set as variables of the whole process, so the code under test and the programs it
 * starts see the same ones. Two registration tests share one table of user entries, which says for
 * each whether it must go.
 */
#include "app/SystemHooks.h"
#include "platform/DesktopEntries.h"

#include <QCoreApplication>
#include <QDir>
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
        // gtest builds a new fixture for each test, so the folder is new and the variables must be
        // set again each time.
        qputenv("XDG_DATA_HOME", folder.filePath(QStringLiteral("data")).toUtf8());
        qputenv("XDG_CONFIG_HOME", folder.filePath(QStringLiteral("config")).toUtf8());
    }

    QTemporaryDir folder;
};

QByteArray defaultHandler() {
    QProcess query;
    // Given no environment of its own, the query inherits the variables that SetUp() and the
    // running test have set.
    query.start(QStringLiteral("xdg-mime"), {QStringLiteral("query"), QStringLiteral("default"),
                                             QStringLiteral("x-scheme-handler/vivurevavo")});
    return query.waitForFinished(timeoutMs) ? query.readAllStandardOutput().trimmed() : QByteArray();
}

QString readEntry(const QString& path) {
    QFile entry(path);
    // A missing entry reads as empty text, so the contains() checks on it fail.
    return entry.open(QIODevice::ReadOnly) ? QString::fromUtf8(entry.readAll()) : QString();
}

const QString packageEntryName = QLatin1String(DesktopEntries::handlerFileName);

// What a user's folder may hold under the package entry's name, and whether a copy of the program
// takes it away: only what a copy wrote (this version, or an earlier one without TryExec) goes.
const std::pair<const char*, bool> userEntriesOfThePackagesName[] = {
    {"[Desktop Entry]\nType=Application\nName=Tavlen Text\nExec=/src/build/app/tavlen-text %u\n"
     "Terminal=false\nNoDisplay=true\nMimeType=x-scheme-handler/vivurevavo;\n",
     true},
    {"[Desktop Entry]\nType=Application\nName=Tavlen Text\nExec=/src/build/app/tavlen-text %u\n"
     "TryExec=/src/build/app/tavlen-text\nTerminal=false\nNoDisplay=true\n"
     "MimeType=x-scheme-handler/vivurevavo;\n",
     true},
    // A menu editor's copy of the package's entry, which the user hid from the menu.
    {"[Desktop Entry]\nType=Application\nName=Tavlen Text\nExec=tavlen-text %u\nIcon=tavlen-text\n"
     "NoDisplay=true\nMimeType=x-scheme-handler/vivurevavo;\n",
     false},
    {"[Desktop Entry]\nType=Application\nName=Other\nExec=/opt/other %u\nNoDisplay=true\n"
     "MimeType=x-scheme-handler/other;\n",
     false},
};

// A copy that is not installed names an entry of its own, which the package's can never be hidden
// by, and takes away one that a copy wrote under the package's name.
TEST_F(SystemHooksTest, RegistersTheAppAsTheSchemeHandler) {
    const QString packageEntry = DesktopEntries::userEntryPath(packageEntryName);
    for (const auto& [userEntry, removed] : userEntriesOfThePackagesName) {
        // Written anew each round, since the round before may have removed it. The local entry and
        // the default stay from the first round on, so later rounds register over a registration
        // that is already there.
        ASSERT_TRUE(DesktopEntries::writeEntry(packageEntry, QString::fromUtf8(userEntry)));
        QFuture<bool> registration = registerURLScheme();
        // qWaitFor() keeps handling events while the registration runs. result() is read only
        // after it has finished, as it would block this thread before that.
        ASSERT_TRUE(QTest::qWaitFor([&] { return registration.isFinished(); }, timeoutMs));
        ASSERT_TRUE(registration.result());
        EXPECT_EQ(QFile::exists(packageEntry), !removed) << userEntry;

        const QString text =
            readEntry(DesktopEntries::userEntryPath(QLatin1String(DesktopEntries::localHandlerFileName)));
        const QString executable = QCoreApplication::applicationFilePath();
        // The newlines in the searched text tie it to a whole line: a key with something before
        // it, or a value with more after it, does not count.
        EXPECT_TRUE(text.contains(QStringLiteral("\nMimeType=x-scheme-handler/vivurevavo;\n")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("\nExec=") + executable + QStringLiteral(" %u\n")))
            << qPrintable(text);
        EXPECT_TRUE(text.contains(QStringLiteral("\nTryExec=") + executable + QLatin1Char('\n')))
            << qPrintable(text);
        EXPECT_EQ(defaultHandler(), QByteArray(DesktopEntries::localHandlerFileName));
    }
}

// xdg-mime runs only to change the handler: without it on the PATH, a registration that needs no
// change still succeeds, and one that does fails.
TEST_F(SystemHooksTest, RunsXdgMimeOnlyWhenTheUsersDefaultIsAnother) {
    const char* const ours = "x-scheme-handler/vivurevavo=tavlen-text-local.desktop;\n";
    // desktopList goes into test-mimeapps.list, which comes before the common mimeapps.list on a
    // desktop named Test. So the second case needs no change although the common list names
    // other.desktop, and the last needs one although the common list names ours. An entry under
    // Added Associations is not a default, and in the fourth case other.desktop stands first on
    // the line.
    const struct {
        QString desktopList;
        QString commonList;
        bool runsXdgMime;
    } cases[] = {
        {{}, QStringLiteral("[Default Applications]\n") + ours, false},
        {QStringLiteral("[Default Applications]\n") + ours,
         QStringLiteral("[Default Applications]\nx-scheme-handler/vivurevavo=other.desktop\n"), false},
        {{}, QStringLiteral("[Added Associations]\n") + ours, true},
        {{},
         QStringLiteral("[Default Applications]\nx-scheme-handler/vivurevavo=other.desktop;") + ours,
         true},
        {QStringLiteral("[Default Applications]\nx-scheme-handler/vivurevavo=other.desktop\n"),
         QStringLiteral("[Default Applications]\n") + ours, true},
    };
    // Both variables belong to the whole process, and later tests need the real PATH to find
    // xdg-mime, so the old values are kept and put back at the end.
    const QByteArray path = qgetenv("PATH");
    const QByteArray desktop = qgetenv("XDG_CURRENT_DESKTOP");
    // This folder is never created, so no program can be found through the PATH.
    qputenv("PATH", folder.filePath(QStringLiteral("no-programs")).toUtf8());
    // The desktop's name in lower case is the prefix of its own list, hence test-mimeapps.list
    // below.
    qputenv("XDG_CURRENT_DESKTOP", "Test");
    const QDir config(folder.filePath(QStringLiteral("config")));
    for (const auto& [desktopList, commonList, runsXdgMime] : cases) {
        ASSERT_TRUE(
            DesktopEntries::writeEntry(config.filePath(QStringLiteral("test-mimeapps.list")), desktopList));
        ASSERT_TRUE(DesktopEntries::writeEntry(config.filePath(QStringLiteral("mimeapps.list")), commonList));
        // Called directly rather than through registerURLScheme(), because it returns the reason
        // for a failure as text, where the other gives only a bool. That text shows whether
        // xdg-mime was tried.
        const QString failure = DesktopEntries::registerSchemeHandler(QCoreApplication::applicationFilePath(),
                                                                      QStringLiteral("vivurevavo"));
        EXPECT_EQ(failure.startsWith(QStringLiteral("xdg-mime did not run")), runsXdgMime)
            << qPrintable(desktopList + commonList + failure);
    }
    qputenv("XDG_CURRENT_DESKTOP", desktop);
    qputenv("PATH", path);
}

// Installed from the package, the program owns the handler: it names the package's entry and takes
// away the entries other copies (a build tree tried before) wrote in the user's folder.
TEST_F(SystemHooksTest, InstalledCopyTakesTheHandlerFromOtherCopies) {
    const QString system = folder.filePath(QStringLiteral("system"));
    const QString systemEntry = system + QStringLiteral("/applications/") + packageEntryName;
    const QString executable = QCoreApplication::applicationFilePath();
    const QString localEntry =
        DesktopEntries::userEntryPath(QLatin1String(DesktopEntries::localHandlerFileName));
    const QString packageEntry = DesktopEntries::userEntryPath(packageEntryName);
    // The Exec line names this test program, and that makes it the installed copy: the same file
    // with another program in it has the opposite effect at the end of the test.
    ASSERT_TRUE(DesktopEntries::writeEntry(
        systemEntry, QStringLiteral("[Desktop Entry]\nType=Application\nName=Tavlen Text\n"
                                    "Exec=%1 %u\nMimeType=x-scheme-handler/vivurevavo;\n")
                         .arg(executable)));
    const QByteArray dataDirs = qgetenv("XDG_DATA_DIRS");
    qputenv("XDG_DATA_DIRS", system.toUtf8());

    for (const auto& [userEntry, removed] : userEntriesOfThePackagesName) {
        // Both user entries are put back each round, because registering removes the local one
        // and, for some rows, the other too. The local one names a program in a build folder, so
        // it looks like the work of another copy.
        ASSERT_TRUE(DesktopEntries::writeEntry(
            localEntry, DesktopEntries::entryText(QStringLiteral("/src/build/app/tavlen-text"),
                                                  QStringLiteral("vivurevavo"))));
        ASSERT_TRUE(DesktopEntries::writeEntry(packageEntry, QString::fromUtf8(userEntry)));
        // An empty string means success.
        EXPECT_EQ(DesktopEntries::registerSchemeHandler(executable, QStringLiteral("vivurevavo")), QString());
        EXPECT_FALSE(QFile::exists(localEntry)) << userEntry;
        // An entry the user made stays even under the package's name, and the default is the
        // package's name either way.
        EXPECT_EQ(QFile::exists(packageEntry), !removed) << userEntry;
        EXPECT_EQ(defaultHandler(), QByteArray(DesktopEntries::handlerFileName));
    }

    // The package's entry of another program (a second build, say) is not ours.
    DesktopEntries::writeEntry(systemEntry, QStringLiteral("[Desktop Entry]\nExec=/usr/bin/tavlen-text %u\n"
                                                           "MimeType=x-scheme-handler/vivurevavo;\n"));
    EXPECT_EQ(DesktopEntries::registerSchemeHandler(executable, QStringLiteral("vivurevavo")), QString());
    // The last round of the loop removed this file, so finding it shows that this call wrote it:
    // the program is back to being a copy with an entry of its own.
    EXPECT_TRUE(QFile::exists(localEntry));
    EXPECT_EQ(defaultHandler(), QByteArray(DesktopEntries::localHandlerFileName));
    qputenv("XDG_DATA_DIRS", dataDirs);
}

TEST_F(SystemHooksTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    const QString path = DesktopEntries::autostartEntryPath();
    // Stops the test before it changes anything if the path lies outside the private folder, where
    // the user's own autostart entry would be at stake.
    ASSERT_TRUE(path.startsWith(folder.path()));
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_TRUE(QFile::exists(path));
    EXPECT_TRUE(isLaunchAtLoginEnabled());
    // Asking for the state that already holds succeeds, here for on and at the end for off, so a
    // caller need not look first.
    EXPECT_TRUE(setLaunchAtLogin(true));
    EXPECT_TRUE(setLaunchAtLogin(false));
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_FALSE(isLaunchAtLoginEnabled());
    EXPECT_TRUE(setLaunchAtLogin(false));
}

TEST_F(SystemHooksTest, OnlyAnEntryTheDesktopWouldStartCountsAsLaunchAtLogin) {
    // Only keys in the [Desktop Entry] group count: in the last case Hidden=true belongs to an
    // action's group, so the entry is still enabled. The last three cases also leave out Type,
    // which by itself does not disable an entry.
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
    // A plain file takes the place of the config folder, so no autostart folder can be made below
    // it. Unlike a folder without write permission, this also stops a test run as root.
    QFile blocker(folder.filePath(QStringLiteral("config")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    EXPECT_FALSE(setLaunchAtLogin(true));
}

}  // namespace
