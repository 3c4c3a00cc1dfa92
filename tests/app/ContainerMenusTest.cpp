// The main window's menu bar: the global shortcuts in the File menu, and, while no tray host runs,
// the tray menu's items, which come and go with the tray; closing the window without a tray.
#include <gtest/gtest.h>

#include <QMainWindow>
#include <QMenuBar>

#include "app/AppMenuCommands.h"
#include "stores/ShortcutStore.h"
#include "tests/app/support/ContainerFixture.h"

namespace {

using namespace containertest;

using ContainerMenusTest = ContainerTest;

QMenu* barMenu(const QMenuBar& bar, const QString& title) {
    for (QAction* action : bar.actions()) {
        if (action->text() == title) {
            return action->menu();
        }
    }
    return nullptr;
}

// Each item as "title|shortcut|on or off"; separators "-".
QStringList describe(const QMenu& menu) {
    QStringList items;
    for (const QAction* action : menu.actions()) {
        items << (action->isSeparator()
                      ? QStringLiteral("-")
                      : action->text() + QLatin1Char('|') + action->shortcut().toString() + QLatin1Char('|') +
                            (action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off")));
    }
    return items;
}

// The menus the bar owns once the ones deleted later are gone.
qsizetype ownedMenus(const QMenuBar& bar) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return bar.findChildren<QMenu*>(QString(), Qt::FindDirectChildrenOnly).size();
}

TEST_F(ContainerMenusTest, FileMenuCarriesTheGlobalShortcutsExceptWhileOneIsRecorded) {
    trayAvailable_ = true;
    auto container = startContainer();
    QMenuBar menuBar;
    AppMenuCommands commands(&menuBar, *container);
    auto fileItems = [&] { return describe(*barMenu(menuBar, QStringLiteral("File"))); };
    const QStringList usual = {QStringLiteral("Tavlen Selection|Ctrl+Alt+R|on"),
                               QStringLiteral("Quick Rewrite|Ctrl+Alt+Shift+R|on")};
    EXPECT_EQ(fileItems(), usual);
    container->shortcutStore().beginRecording();
    EXPECT_EQ(fileItems(),
              (QStringList{QStringLiteral("Tavlen Selection||off"), QStringLiteral("Quick Rewrite||off")}));
    container->shortcutStore().endRecording();
    EXPECT_EQ(fileItems(), usual);
    // Every rebuild replaces the menus; the old ones do not stay behind.
    EXPECT_EQ(ownedMenus(menuBar), menuBar.actions().size());
}

TEST_F(ContainerMenusTest, WithoutATrayTheMenuBarCarriesTheTrayMenuUntilATrayHostStarts) {
    storeSession();
    auto container = startContainer();
    ASSERT_TRUE(container->authStore().user());
    StatusMenuController& status = container->statusMenuController();
    ASSERT_FALSE(status.isTrayAvailable());
    QMenuBar menuBar;
    AppMenuCommands commands(&menuBar, *container);
    const auto titles = [&] {
        QStringList result;
        for (const QAction* action : menuBar.actions()) {
            result << action->text();
        }
        return result;
    };
    EXPECT_EQ(titles(), (QStringList{"File", "Tavlen Text", "Tray Menu"}));

    QMenu* trayCopy = barMenu(menuBar, QStringLiteral("Tray Menu"));
    ASSERT_TRUE(trayCopy);
    emit trayCopy->aboutToShow();
    status.rebuildMenu();
    EXPECT_EQ(describe(*trayCopy), describe(*status.menu()));
    EXPECT_EQ(menuTitles(*trayCopy), menuTitles(*status.menu()));
    EXPECT_EQ(describe(*trayCopy).last(), QStringLiteral("Quit Tavlen Text|Ctrl+Q|on"));
    // One key sequence on two items of a window would trigger neither: the app menu's
    // "Settings..." leaves Ctrl+, to the tray menu's.
    EXPECT_EQ(describe(*barMenu(menuBar, QStringLiteral("Tavlen Text"))).first(),
              QStringLiteral("Settings...||on"));

    // A tray host starts, then goes again.
    setTrayAvailable(*container, true);
    EXPECT_EQ(titles(), (QStringList{"File", "Tavlen Text"}));
    EXPECT_EQ(describe(*barMenu(menuBar, QStringLiteral("Tavlen Text"))).first(),
              QStringLiteral("Settings...|Ctrl+,|on"));
    setTrayAvailable(*container, false);
    EXPECT_EQ(titles(), (QStringList{"File", "Tavlen Text", "Tray Menu"}));
    EXPECT_EQ(ownedMenus(menuBar), 3);
}

// A build without a release key has no updates: the tray menu and the window's menu bar both offer
// the check disabled, as the settings page says updates are off.
TEST_F(ContainerMenusTest, BothMenusOfferTheUpdateCheckOnlyWhenUpdatesAreOn) {
    for (const bool updatesOn : {true, false}) {
        updatesOn_ = updatesOn;
        auto container = startContainer();
        ASSERT_EQ(container->updateService().isEnabled(), updatesOn);
        QMenuBar menuBar;
        AppMenuCommands commands(&menuBar, *container);
        container->statusMenuController().rebuildMenu();
        const QString item = QStringLiteral("Check for Updates...||") + (updatesOn ? "on" : "off");
        EXPECT_TRUE(describe(*barMenu(menuBar, QStringLiteral("Tavlen Text"))).contains(item)) << updatesOn;
        EXPECT_TRUE(describe(*container->statusMenuController().menu()).contains(item)) << updatesOn;
    }
}

TEST_F(ContainerMenusTest, TheFirstCloseWithoutATraySaysHowToGetTheWindowBack) {
    auto container = startContainer();
    QMainWindow window;
    container->registerMainWindow(&window);
    const QString hint = QStringLiteral(
        "Tavlen Text keeps running for its shortcuts. Start it again to bring back its window.");
    struct Case {
        const char* name;
        bool trayAvailable;
        bool hinted;
    };
    const Case cases[] = {
        {"with a tray", true, false},
        {"first without a tray", false, true},
        {"second without a tray", false, false},
    };
    for (const Case& c : cases) {
        setTrayAvailable(*container, c.trayAvailable);
        HUD::shared().show(QStringLiteral("marker"), QStringLiteral("checkmark"));
        container->showMainWindow();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&window)) << c.name;
        window.close();
        EXPECT_FALSE(window.isVisible()) << c.name;
        EXPECT_EQ(hudMessage(), c.hinted ? hint : QStringLiteral("marker")) << c.name;
    }
}

}  // namespace
