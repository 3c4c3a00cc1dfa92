// What the preview's callbacks and the history actions do, one case after another on the same
// account: a rewrite of our test editor's text first, then each case acts and is checked. Cases
// that need another account state change it at the double and start a fresh container.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QMainWindow>

#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "tests/app/support/ContainerFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"
#include "ui/panels/RewritePreviewView.h"

namespace {

using namespace containertest;

using ContainerActionsTest = ContainerTest;

// The cases share one session and run in order: Regenerate leaves two versions, the new tone a
// third, Copy Latest reads that one, and the delete empties the history for what follows. Moving
// or removing a case changes what the later ones find.
TEST_F(ContainerActionsTest, PreviewCallbacksAndHistoryActions) {
    storeSession();
    // The lambdas below hold this pointer by reference, so they keep working after restartAs has
    // put another container in it.
    std::unique_ptr<AppContainer> container = startContainer();
    desktoptest::TestEditor editor(QStringLiteral("a draft to rewrite in several ways"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_EQ(rewriteQuickly(*container).kind(), RewriteState::Kind::success);
    // A missing session becomes a null id, which the next line stops on before any case uses it.
    const QUuid session = container->currentRewriteSessionId().value_or(QUuid());
    ASSERT_FALSE(session.isNull());

    // Looks the session up afresh at each call. Without the session or a signed-in user the list
    // is empty, so checks that use first() or last() after a rewrite assert the size first.
    const auto versions = [&] {
        const auto& user = container->authStore().user();
        const auto found = container->historyStore().session(session, user ? user->id : QString());
        return found ? found->versions : QList<RewriteVersion>();
    };
    // Runs a preview key and waits for the rewrite it starts to finish.
    const auto previewKeyRewrites = [&](Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        // Connected before the key is sent, so even a rewrite that finishes at once is seen. The
        // connection must go before this returns, as its lambda writes to the local `finished`.
        bool finished = false;
        const auto connection = QObject::connect(container.get(), &AppContainer::rewriteFinished,
                                                 [&](const RewriteState&) { finished = true; });
        QTest::keyClick(container->popupController().previewView(), key, modifiers);
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished; }, timeoutMs));
        QObject::disconnect(connection);
    };
    // The account changes first, so the new container starts with it, and the old container is
    // gone before the new one is made.
    const auto restartAs = [&](devserver::UserUpdate update) {
        server_.control().updateUser(update);
        container.reset();
        container = startContainer();
        ASSERT_TRUE(container->authStore().user());
    };
    const QString upgradePage = QString::fromStdString(server_.baseUrl()) + QStringLiteral("/upgrade");
    const auto upgradesViewed = [&] { return analytics_.names().count(QStringLiteral("upgrade_viewed")); };
    // Counts taken just before the billing page is asked for. They leave out what earlier cases
    // and the restart recorded, so the checks can expect exactly one more or none.
    qsizetype upgradesBefore = 0;
    qsizetype pagesBefore = 0;
    const auto offersUpgrade = [&](std::optional<std::string> link, bool browserOpens) {
        devserver::UserUpdate update;
        update.upgradeUrl = link;
        restartAs(update);
        // Decides how the browser double answers; set after the restart and before openBillingPage
        // needs it.
        browserOpens_ = browserOpens;
        upgradesBefore = upgradesViewed();
        pagesBefore = browser_.opened.size();
        container->openBillingPage();
    };
    // The event goes with a link that is accepted, not with a page that opens: it is expected even
    // when the desktop fails to open the page, and not for a refused link.
    const auto recordedUpgrade = [&](bool opened) {
        EXPECT_EQ(upgradesViewed(), upgradesBefore + (opened ? 1 : 0));
    };
    // Declared out here because the last case uses them in both act and check. Being declared
    // after the container, they are destroyed before it.
    QMainWindow firstWindow;
    QMainWindow secondWindow;

    // One step of the sequence: act runs, the HUD has to show `hud`, and then check looks at the
    // result.
    struct Case {
        const char* name;
        std::function<void()> act;
        // The HUD message afterwards; "marker" when the case shows none.
        QString hud;
        std::function<void()> check;
    };
    const Case cases[] = {
        {"Regenerate", [&] { previewKeyRewrites(Qt::Key_R, Qt::ControlModifier); }, QStringLiteral("marker"),
         [&] {
             // The first rewrite plus the regenerated one, which keeps the tone it started with.
             ASSERT_EQ(versions().size(), 2);
             EXPECT_EQ(versions().last().reason, RewriteGenerationReason::regenerate);
             EXPECT_EQ(versions().last().tone, versions().first().tone);
         }},
        {"Re-tone to casual",
         [&] {
             // Number keys count the enabled tones from 1: with casual third in the order, indexOf
             // gives 2 and the key is Key_3. A disabled casual gives -1 + 1 = 0, which the
             // assertion below refuses.
             const qsizetype key =
                 container->rewriteStore().orderedEnabledTones().indexOf(RewriteTone::casual) + 1;
             ASSERT_GT(key, 0);
             previewKeyRewrites(static_cast<Qt::Key>(Qt::Key_0 + key));
         },
         QStringLiteral("marker"),
         [&] {
             ASSERT_EQ(versions().size(), 3);
             EXPECT_EQ(versions().last().reason, RewriteGenerationReason::toneChange);
             EXPECT_EQ(versions().last().tone, RewriteTone::casual);
             EXPECT_EQ(container->currentTone(), RewriteTone::casual);
             // The choice has to reach the settings as well as the container, while the session
             // stays the same and merely gains a version.
             EXPECT_EQ(settings_.value(RewriteStore::lastToneKey).toString(), QStringLiteral("casual"));
             EXPECT_EQ(container->currentRewriteSessionId(), session);
         }},
        {"Copy Latest",
         [&] { container->copyLatestVersion(session.toString(QUuid::WithoutBraces).toUpper()); },
         QStringLiteral("Copied to clipboard"),
         [&] { EXPECT_EQ(QGuiApplication::clipboard()->text(), versions().last().output); }},
        {"Delete the shown session",
         [&] {
             // The session is on show when it goes, so the check can tell that the view moved back
             // to home by itself.
             container->setSelectedSection(AppSection::history(session));
             QCoro::waitFor(container->deleteHistorySession(session));
         },
         QStringLiteral("History session deleted"),
         [&] {
             EXPECT_EQ(container->selectedSection(), AppSection::home());
             EXPECT_TRUE(container->recentHistorySessions().isEmpty());
         }},
        {"Clear History while one of its sessions shows",
         [&] {
             // The case before deleted the only session, so there has to be a new one to clear.
             ASSERT_EQ(rewriteQuickly(*container).kind(), RewriteState::Kind::success);
             container->setSelectedSection(AppSection::history(*container->currentRewriteSessionId()));
             // Puts the marker back after the extra rewrite, so the message waited for comes from
             // clearing the history.
             HUD::shared().show(QStringLiteral("marker"), QStringLiteral("checkmark"));
             QCoro::waitFor(container->clearHistory());
         },
         QStringLiteral("History cleared"),
         [&] {
             EXPECT_EQ(container->selectedSection(), AppSection::home());
             EXPECT_TRUE(container->recentHistorySessions().isEmpty());
         }},
        {"Clear History with nothing to clear", [&] { QCoro::waitFor(container->clearHistory()); },
         QStringLiteral("marker"), [] {}},
        {"Upgrade through a mail link", [&] { offersUpgrade("mailto:billing@example.com", true); },
         QStringLiteral("Billing link unavailable"),
         [&] {
             recordedUpgrade(false);
             // A mail link must not reach the browser at all, besides showing the message.
             EXPECT_EQ(browser_.opened.size(), pagesBefore);
         }},
        {"Upgrade through a malformed link", [&] { offersUpgrade("http://[not a host", true); },
         QStringLiteral("Billing link unavailable"), [&] { recordedUpgrade(false); }},
        {"Upgrade through a capitalised scheme",
         [&] { offersUpgrade(upgradePage.toStdString().replace(0, 4, "HTTP"), true); },
         QStringLiteral("marker"),
         [&] {
             recordedUpgrade(true);
             ASSERT_EQ(browser_.opened.size(), pagesBefore + 1);
             EXPECT_EQ(browser_.opened.last().path(), QStringLiteral("/upgrade"));
         }},
        {"Upgrade that the desktop cannot open", [&] { offersUpgrade(upgradePage.toStdString(), false); },
         QStringLiteral("Could not open billing page"), [&] { recordedUpgrade(true); }},
        {"Rewrite with an unverified e-mail",
         [&] {
             devserver::UserUpdate unverified;
             unverified.emailVerified = false;
             restartAs(unverified);
             container->rewriteSelection();
         },
         QStringLiteral("Verify your email first"),
         [&] {
             // The user is taken to the settings instead of being offered tones. The picker panel
             // may not exist yet, hence the test of the pointer before isVisible.
             EXPECT_EQ(container->selectedSection(), AppSection::settings());
             EXPECT_FALSE(container->popupController().tonePickerPanel() &&
                          container->popupController().tonePickerPanel()->isVisible());
         }},
        {"Finish setting up",
         [&] {
             // Leaves the settings, where the case before ended; otherwise the check would pass
             // without the menu item doing anything. The account with the unverified e-mail
             // carries over from that case.
             container->setSelectedSection(AppSection::home());
             // The menu is built again before its items are read, so they match the account as it
             // is now.
             container->statusMenuController().rebuildMenu();
             const QList<QAction*> items = container->statusMenuController().menu()->actions();
             ASSERT_EQ(items.first()->text(), QStringLiteral("Finish setting up Tavlen Text"));
             items.first()->trigger();
         },
         QStringLiteral("marker"), [&] { EXPECT_EQ(container->selectedSection(), AppSection::settings()); }},
        {"A second main window",
         [&] {
             container->registerMainWindow(&firstWindow);
             container->showMainWindow();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&firstWindow));
             // The second window is already on screen when it is registered, so registering it has
             // to hide it and bring the first one forward.
             secondWindow.show();
             ASSERT_TRUE(QTest::qWaitForWindowExposed(&secondWindow));
             container->registerMainWindow(&secondWindow);
         },
         QStringLiteral("marker"),
         [&] {
             EXPECT_EQ(container->mainWindow(), &firstWindow);
             EXPECT_FALSE(secondWindow.isVisible());
             EXPECT_TRUE(firstWindow.isVisible());
             EXPECT_TRUE(QTest::qWaitForWindowActive(&firstWindow));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Covers the message of the case before. Two cases in a row expect "Billing link
        // unavailable", and the second could otherwise pass on the first one's message.
        HUD::shared().show(QStringLiteral("marker"), QStringLiteral("checkmark"));
        // An ASSERT inside act or check leaves just that lambda: the check still runs after a
        // failed act, and so do the later cases.
        c.act();
        // A failed open is reported later, by the opener.
        EXPECT_TRUE(waitForHud(c.hud)) << hudMessage().toStdString();
        c.check();
    }
}

}  // namespace
