// A desktop without a tray host, as GNOME Shell without an extension is: the tray menu's items
// are reached through the main window's menu bar with the pointer, closing the window says how to
// get it back, and "Quit Tavlen Text" there ends the program. A tray host that starts later takes
// the items back to the tray.
#include <gtest/gtest.h>

#include <QJsonArray>
#include <QProcess>
#include <QTest>

#include "tests/app/support/EndToEndFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using namespace endtoend;

TEST_F(EndToEndTest, WithoutATrayTheWindowMenusReachUndoRecentRewritesAndQuit) {
    // The test desktop runs no tray host.
    signInDirectly();
    RunningProgram program(serviceUrl());
    startProgram(program);
    ASSERT_EQ(text(program.state(), "page"), QStringLiteral("signedIn"));

    const QString original = QStringLiteral("the menus of the window have to do what the tray would");
    desktoptest::ThirdPartyEditor editor(original);
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_NO_FATAL_FAILURE(quickRewriteSelection(program));
    const QString rewritten = text(program.state(), "previewText");
    ASSERT_TRUE(key(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Replace sent");
    })) << program.output().toStdString();
    ASSERT_TRUE(editor.saveAndWaitForText(rewritten));

    // Starting the program again brings its window to the front, above the editor.
    const auto bringWindowBack = [&] {
        return program.runSecondCopy({}) == 0 &&
               program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); });
    };
    const auto pickFromTrayMenu = [&](const QStringList& path) {
        ASSERT_TRUE(bringWindowBack());
        ASSERT_TRUE(program.clickMenuItem(QStringLiteral("menuBar"), QStringLiteral("Tray Menu")));
        for (const QString& title : path) {
            ASSERT_TRUE(program.clickMenuItem(QStringLiteral("popup"), title)) << title.toStdString();
        }
    };
    pickFromTrayMenu({QStringLiteral("Undo Last Replace")});
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Undid last replace");
    })) << program.output().toStdString();
    ASSERT_TRUE(editor.saveAndWaitForText(original));
    screenshot(QStringLiteral("app-no-tray-undo"));

    pickFromTrayMenu({QStringLiteral("Recent Rewrites"), QStringLiteral("Improve Prompt: ")});
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Copied to clipboard");
    })) << program.output().toStdString();
    EXPECT_EQ(desktoptest::readClipboardTarget(QStringLiteral("UTF8_STRING")).value_or(QByteArray()),
              rewritten.toUtf8());

    // Closing the window keeps the program for its hot keys and says how to get the window back.
    ASSERT_TRUE(bringWindowBack());
    ASSERT_TRUE(key(QStringLiteral("alt+F4")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return !flag(state, "window") &&
               text(state, "hud").startsWith(QLatin1String("Tavlen Text keeps running"));
    })) << program.output().toStdString();
    screenshot(QStringLiteral("app-no-tray-closed"));
    pickFromTrayMenu({QStringLiteral("Quit Tavlen Text")});
    ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs))
        << program.output().toStdString();
    EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(program.process().exitCode(), 0);
}

TEST_F(EndToEndTest, TheMenuBarCarriesTheTrayItemsOnlyWhileNoTrayHostRuns) {
    RunningProgram program(serviceUrl());
    startProgram(program);
    const auto menuBarHasTrayMenu = [&] { return hasTrayMenu(program); };
    ASSERT_TRUE(menuBarHasTrayMenu());

    // A panel with a tray starts, later it goes; the program notices both by itself.
    QProcess trayHost;
    trayHost.start(QStringLiteral("trayer"), {});
    ASSERT_TRUE(trayHost.waitForStarted());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !menuBarHasTrayMenu(); }, apptest::conditionTimeoutMs));
    screenshot(QStringLiteral("app-with-tray-host"));
    trayHost.terminate();
    ASSERT_TRUE(trayHost.waitForFinished());
    EXPECT_TRUE(QTest::qWaitFor(menuBarHasTrayMenu, apptest::conditionTimeoutMs));
}

}  // namespace
