// The container inside this process on the test desktop: a rewrite the service refuses for want
// of quota or for an ended session, a long answer streamed and stopped, a shortcut pressed again during a
// capture, sign-in callbacks that are refused or accepted, a Copy that must not cut short the claim of the
// account's first rewrite, a kept session the service cannot check, and history changes that cannot be saved.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QFile>
#include <QGuiApplication>
#include <QMenuBar>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include "app/AppContainer.h"
#include "app/AppMenuCommands.h"
#include "app/HUD.h"
#include "app/HUDView.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "app/UpdateService.h"
#include "devserver/devserver.h"
#include "services/RewriteClient.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "stores/TokenVault.h"
#include "tests/app/support/ContainerFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"
#include "tests/platform/updater/UpdateTestSupport.h"
#include "tests/support/EventLoopTurnProbe.h"
#include "ui/panels/RewritePreviewView.h"

namespace {

using namespace containertest;

using AppContainerTest = ContainerTest;

TEST_F(AppContainerTest, PaymentRequiredOffersTheUpgradeAndRecordsTheFailureThenTheOffer) {
    devserver::UserUpdate lapsed;
    lapsed.status = "past_due";
    server_.control().updateUser(lapsed);
    storeSession();
    auto container = startContainer();
    QCoro::waitFor(container->start());
    ASSERT_TRUE(container->authStore().user());
    EXPECT_EQ(analytics_.names().count(QStringLiteral("app_opened")), 1);

    desktoptest::TestEditor editor(QStringLiteral("a text the plan no longer covers"));
    ASSERT_TRUE(editor.waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    EXPECT_EQ(state.kind(), RewriteState::Kind::failure);
    EXPECT_TRUE(state.canUpgrade());

    const QStringList names = analytics_.names();
    const qsizetype failed = names.indexOf(QStringLiteral("rewrite_failed"));
    ASSERT_GE(failed, 0) << names.join(QLatin1Char(',')).toStdString();
    ASSERT_EQ(names.value(failed + 1), QStringLiteral("upgrade_viewed"));
    EXPECT_EQ(analytics_.events[failed + 1].second.value(QStringLiteral("placement")),
              QStringLiteral("quota_failure"));
    EXPECT_FALSE(names.contains(QStringLiteral("rewrite_completed")));

    // Upgrade opens the plan page and closes the preview.
    container->openBillingPage();
    ASSERT_FALSE(browser_.opened.isEmpty());
    EXPECT_EQ(browser_.opened.last().path(), QStringLiteral("/upgrade"));
    EXPECT_EQ(analytics_.names().count(QStringLiteral("upgrade_viewed")), 2);
    EXPECT_FALSE(container->popupController().previewView() &&
                 container->popupController().previewView()->isVisible());
}

// A hung application holding the clipboard: the capture goes on, and the HUD says what was lost
// rather than the quick rewrite's tone.
TEST_F(AppContainerTest, AClipboardLostToAHungOwnerIsToldInTheHud) {
    desktopTimings_.clipboardAnswerTimeout = std::chrono::milliseconds(300);
    storeSession();
    auto container = startContainer();
    desktoptest::ClipboardOwner owner({{QStringLiteral("text/plain"), QByteArray("held by a hung app")}});
    ASSERT_TRUE(owner.waitUntilReady());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return QGuiApplication::clipboard()->text() == QStringLiteral("held by a hung app"); },
        timeoutMs));
    owner.stop();
    desktoptest::TestEditor editor(QStringLiteral("rewritten although the clipboard is lost"));
    ASSERT_TRUE(editor.waitUntilActive());

    EXPECT_EQ(rewriteQuickly(*container).kind(), RewriteState::Kind::success);
    EXPECT_EQ(hudMessage(), QStringLiteral("Your clipboard was lost: the app holding it did not answer."));
}

// The picker's shortcut, then at once the quick rewrite's, before the first capture is over: only
// the second request goes on, with no tone picker left open beside its preview.
TEST_F(AppContainerTest, AShortcutPressedWhileTheLastOneCapturesStartsOver) {
    storeSession();
    auto container = startContainer();
    desktoptest::TestEditor editor(QStringLiteral("asked for twice in a row"));
    ASSERT_TRUE(editor.waitUntilActive());

    container->rewriteSelection();
    const RewriteState state = rewriteQuickly(*container);
    EXPECT_EQ(state.kind(), RewriteState::Kind::success);
    const KeyablePanel* picker = container->popupController().tonePickerPanel();
    EXPECT_FALSE(picker && picker->isVisible());
    ASSERT_TRUE(container->popupController().previewView());
    EXPECT_TRUE(container->popupController().previewView()->isVisible());
    EXPECT_EQ(analytics_.names().count(QStringLiteral("rewrite_started")), 1);
}

// A token the service stops accepting mid-session (it expired, or was revoked elsewhere) ends the
// session as a rejected token at start does, and the preview offers the way back in.
TEST_F(AppContainerTest, ARefusedSessionDuringARewriteSignsOutAndThePreviewOffersLogIn) {
    storeSession();
    auto container = startContainer();
    ASSERT_TRUE(container->authStore().user());
    devserver::ScriptedResponse refused;
    refused.status = 401;
    refused.body = R"({"error":{"message":"Your session has expired."}})";
    server_.control().script("/api/rewrite", {refused});

    desktoptest::TestEditor editor(QStringLiteral("a text for a session that has ended"));
    ASSERT_TRUE(editor.waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    EXPECT_EQ(state.kind(), RewriteState::Kind::failure);
    EXPECT_EQ(state.offer(), RewriteState::Offer::logIn);
    EXPECT_EQ(state.text(), QStringLiteral("Your session has expired. Log in again."));
    EXPECT_FALSE(container->authStore().hasSession());
    EXPECT_EQ(container->authStore().errorMessage(),
              QStringLiteral("Your session has expired. Log in again."));
    EXPECT_EQ(QCoro::waitFor(vault_.prepareRead()()), std::nullopt);

    auto* logIn = container->popupController().previewView()->findChild<QAbstractButton*>("previewLogIn");
    ASSERT_TRUE(logIn && logIn->isVisible());
    logIn->click();
    ASSERT_FALSE(browser_.opened.isEmpty());
    EXPECT_EQ(browser_.opened.last().path(), QStringLiteral("/login"));
    EXPECT_TRUE(container->authStore().pendingAuthMessage().has_value());
    EXPECT_FALSE(container->popupController().previewView()->isVisible());
}

// A long answer in one paragraph that arrives faster than it can be shown streams through the
// container and its preview with the event loop turning all along, every few pieces: the preview
// grows as the pieces come, and Escape in the middle of such a stream stops it at once, with
// nothing recorded for it.
TEST_F(AppContainerTest, ALongAnswerStreamsWithTheEventLoopTurningAndStopsAtOnceOnEscape) {
    storeSession();
    auto container = startContainer();
    desktoptest::TestEditor editor(QStringLiteral("a short selection answered at length"));
    ASSERT_TRUE(editor.waitUntilActive());
    container->rewriteStore().selectTone(RewriteTone::casual);  // whose answer keeps to one paragraph
    devserver::ScriptedResponse longAnswer;
    longAnswer.stream.words = 10'000;
    server_.control().script("/api/rewrite", {longAnswer, longAnswer});

    int pieces = 0;
    tavlen::testing::EventLoopTurnProbe turns;
    QStringList shownWhileStreaming;
    std::function<void()> onPiece;
    const auto connection =
        QObject::connect(&container->rewriteStore(), &RewriteStore::rewrittenTextChanged, [&] {
            if (container->rewriteStore().rewrittenText().isEmpty()) {
                return;  // a new rewrite starts
            }
            ++pieces;
            turns.piece();
            const RewritePreviewView* preview = container->popupController().previewView();
            if (preview && preview->content().state.kind() == RewriteState::Kind::streaming &&
                !shownWhileStreaming.contains(preview->content().state.text())) {
                shownWhileStreaming << preview->content().state.text();
            }
            if (onPiece) {
                onPiece();
            }
        });

    const RewriteState finished = rewriteQuickly(*container);
    EXPECT_EQ(finished.kind(), RewriteState::Kind::success);
    EXPECT_EQ(finished.text().count(QLatin1Char(' ')), 10'000 - 1);
    EXPECT_EQ(pieces, 10'000);
    EXPECT_LE(turns.mostPiecesInARow(), RewriteClient::kPiecesBetweenTurns);
    EXPECT_GT(shownWhileStreaming.size(), 3) << "the preview did not grow while the answer streamed in";

    // Escape after the hundredth piece of a second such answer.
    pieces = 0;
    int piecesAfterEscape = -1;
    onPiece = [&] {
        if (piecesAfterEscape >= 0) {
            ++piecesAfterEscape;
        } else if (pieces == 100) {
            piecesAfterEscape = 0;
            QTimer::singleShot(0, [&container] {
                const QKeyEvent escape(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                container->popupController().previewView()->handleKey(escape);
            });
        }
    };
    const qsizetype completed = analytics_.names().count(QStringLiteral("rewrite_completed"));
    container->quickRewriteSelection();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return piecesAfterEscape >= 0 && !container->isRewriting(); }, timeoutMs));
    EXPECT_LE(piecesAfterEscape, RewriteClient::kPiecesBetweenTurns);
    EXPECT_FALSE(container->popupController().previewView()->isVisible());
    QObject::disconnect(connection);
    EXPECT_EQ(analytics_.names().count(QStringLiteral("rewrite_completed")), completed);
    EXPECT_EQ(container->historyStore().sessions().size(), 1);
}

TEST_F(AppContainerTest, OnlyACallbackThatSignsInShowsSignedIn) {
    auto container = startContainer();
    ASSERT_FALSE(container->authStore().user());
    container->authStore().startBrowserSignIn(QStringLiteral("/login"));
    ASSERT_TRUE(QTest::qWaitFor([&] { return !browser_.opened.isEmpty(); }, timeoutMs));
    const QUrl login = browser_.opened.last();
    const QString state = QUrlQuery(login).queryItemValue(QStringLiteral("state"));
    container->setSelectedSection(AppSection::settings());

    const QStringList refused = {
        QStringLiteral("vivurevavo://elsewhere/callback?code=c&state=") + state,
        QStringLiteral("vivurevavo://auth/other?code=c&state=") + state,
        QStringLiteral("vivurevavo://auth/callback?code=c&state=not-the-state"),
        QStringLiteral("vivurevavo://auth/callback?code=not-a-code&state=") + state,
    };
    for (const QString& url : refused) {
        QCoro::waitFor(container->handleOpenURL(QUrl(url)));
        EXPECT_FALSE(container->authStore().user()) << url.toStdString();
        EXPECT_NE(hudMessage(), QStringLiteral("Signed in")) << url.toStdString();
        EXPECT_EQ(container->selectedSection(), AppSection::settings()) << url.toStdString();
    }

    // The sign-in page answers with the callback, as the browser would follow it.
    QNetworkAccessManager network;
    QNetworkRequest request(login);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::ManualRedirectPolicy);
    QNetworkReply* reply = network.get(request);
    ASSERT_TRUE(QTest::qWaitFor([&] { return reply->isFinished(); }, timeoutMs));
    const QUrl callback = reply->header(QNetworkRequest::LocationHeader).toUrl();
    reply->deleteLater();
    ASSERT_EQ(callback.scheme(), QStringLiteral("vivurevavo"));
    QCoro::waitFor(container->handleOpenURL(callback));
    ASSERT_TRUE(container->authStore().user());
    EXPECT_EQ(hudMessage(), QStringLiteral("Signed in"));
    EXPECT_EQ(container->selectedSection(), AppSection::home());

    // The same callback again is refused and claims nothing, though a user is signed in now.
    HUD::shared().show(QStringLiteral("marker"), QStringLiteral("checkmark"));
    container->setSelectedSection(AppSection::settings());
    QCoro::waitFor(container->handleOpenURL(callback));
    EXPECT_EQ(hudMessage(), QStringLiteral("marker"));
    EXPECT_EQ(container->selectedSection(), AppSection::settings());
}

TEST_F(AppContainerTest, CopyWhileTheFirstRewriteIsClaimedStillRecordsIt) {
    storeSession();
    auto container = startContainer();
    ASSERT_TRUE(container->authStore().user());
    // The claim's answer is held until Copy has landed.
    devserver::ScriptedResponse heldAnswer;
    heldAnswer.hold = true;
    server_.control().script("/api/native/analytics/first-rewrite-completed", {heldAnswer});

    desktoptest::TestEditor editor(QStringLiteral("the first text this account ever rewrites"));
    ASSERT_TRUE(editor.waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);
    ASSERT_FALSE(analytics_.names().contains(QStringLiteral("first_rewrite_completed")));
    RewritePreviewView* preview = container->popupController().previewView();
    ASSERT_TRUE(preview);
    QTest::keyClick(preview, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(QGuiApplication::clipboard()->text(), state.text());

    server_.control().releaseStalls();
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return analytics_.names().contains(QStringLiteral("first_rewrite_completed")); }, timeoutMs));
}

TEST_F(AppContainerTest, AKeptSessionTheServiceCannotCheckIsNotTakenForASignOut) {
    storeSession();
    devserver::ScriptedResponse outage;
    outage.status = 503;
    server_.control().script("/api/native/me", {outage});
    auto container = startContainer();
    ASSERT_FALSE(container->authStore().user());
    ASSERT_TRUE(container->authStore().isOffline());

    container->rewriteSelection();
    EXPECT_EQ(hudMessage(), QStringLiteral("The service cannot be reached. Retrying..."));
    EXPECT_EQ(container->selectedSection(), AppSection::settings());

    // Once the session is gone for good, the hot key asks for a sign-in.
    QCoro::waitFor(container->authStore().signOut());
    container->rewriteSelection();
    EXPECT_EQ(hudMessage(), QStringLiteral("Log in to rewrite text"));
}

TEST_F(AppContainerTest, HistoryChangesThatCannotBeSavedAreNotReportedAsDone) {
    // A file stands where the history's folder should be: no write succeeds there, even as root.
    QFile blocker(home_.filePath(QStringLiteral("history-folder")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    historyPath_ = home_.filePath(QStringLiteral("history-folder/history.json"));
    storeSession();
    auto container = startContainer();
    const QString failure = QStringLiteral("History could not be saved: ");
    const auto showsFailureWithReason = [&] {
        return QTest::qWaitFor(
            [&] { return hudMessage().startsWith(failure) && hudMessage().size() > failure.size(); },
            timeoutMs);
    };

    desktoptest::TestEditor editor(QStringLiteral("rewrites that the history cannot keep"));
    ASSERT_TRUE(editor.waitUntilActive());
    for (int rewrite = 0; rewrite < 2; ++rewrite) {
        ASSERT_EQ(rewriteQuickly(*container).kind(), RewriteState::Kind::success);
        EXPECT_TRUE(showsFailureWithReason()) << hudMessage().toStdString();
        HUD::shared().show(QStringLiteral("marker"), QStringLiteral("checkmark"));
    }
    const QList<RewriteHistorySession> sessions = container->recentHistorySessions();
    ASSERT_EQ(sessions.size(), 2);

    container->setSelectedSection(AppSection::history(sessions.first().id));
    QCoro::waitFor(container->deleteHistorySession(sessions.first().id));
    EXPECT_TRUE(showsFailureWithReason()) << hudMessage().toStdString();
    EXPECT_EQ(container->selectedSection(), AppSection::home());
    EXPECT_EQ(container->recentHistorySessions().size(), 1);

    HUD::shared().show(QStringLiteral("marker"), QStringLiteral("checkmark"));
    QCoro::waitFor(container->clearHistory());
    EXPECT_TRUE(showsFailureWithReason()) << hudMessage().toStdString();
    EXPECT_TRUE(container->recentHistorySessions().isEmpty());
}

TEST_F(AppContainerTest, StartUpProbesForUpdatesAndBothMenusOfferTheUsersCheck) {
    server_.control().publishRelease(
        tavlen::testing::signedRelease("1.1", tavlen::testing::fakePackage("1.1")));
    auto container = startContainer();
    UpdateService& updates = container->updateService();
    ASSERT_TRUE(QTest::qWaitFor([&] { return updates.isShowingUpdateAlert(); }, timeoutMs));
    EXPECT_EQ(updates.availableDisplayVersion(), QStringLiteral("1.1"));

    const QStringList items = menuItems(*container);
    const qsizetype check = items.indexOf(QStringLiteral("Check for Updates..."));
    ASSERT_GT(check, 0) << items.join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(items[check - 1], QStringLiteral("-"));
    EXPECT_EQ(items.value(check + 1), QStringLiteral("Support"));

    QMenuBar menuBar;
    AppMenuCommands commands(&menuBar, *container);
    QStringList appItems;
    for (const QAction* action : menuBar.actions().value(1)->menu()->actions()) {
        appItems << action->text();
    }
    EXPECT_EQ(appItems, (QStringList{QStringLiteral("Settings..."), QStringLiteral("Check for Updates..."),
                                     QStringLiteral("Privacy Policy"), QStringLiteral("Support")}));

    // The user's check closes the launch alert and shows the updater's own window instead.
    for (QAction* action : container->statusMenuController().menu()->actions()) {
        if (action->text() == QStringLiteral("Check for Updates...")) {
            action->trigger();
        }
    }
    EXPECT_TRUE(updates.isPresentingUpdater());
    EXPECT_FALSE(updates.isShowingUpdateAlert());
    QPointer<QWidget> offer;
    auto waitForOffer = [&] {
        return QTest::qWaitFor(
            [&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (window->objectName() == QStringLiteral("updateAvailableDialog") &&
                        window->isVisible()) {
                        offer = window;
                    }
                }
                return !offer.isNull();
            },
            timeoutMs);
    };
    ASSERT_TRUE(waitForOffer());
    offer->close();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updates.isPresentingUpdater(); }, timeoutMs));
    EXPECT_TRUE(updates.hasAvailableUpdate());
    EXPECT_FALSE(updates.isShowingUpdateAlert());

    // Quitting while the offer is open closes it with the updater.
    offer = nullptr;
    updates.checkForUpdates();
    ASSERT_TRUE(waitForOffer());
    container.reset();
    EXPECT_TRUE(QTest::qWaitFor([&] { return offer.isNull() || !offer->isVisible(); }, timeoutMs));
}

}  // namespace
