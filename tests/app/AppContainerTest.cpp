// The container inside this process on the test desktop: a rewrite the service refuses for want
// of quota, sign-in callbacks that are refused or accepted, a Replace whose window has gone, and a
// Copy that must not cut short the claim of the account's first rewrite.
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QCoro/QCoroTask>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QMenu>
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
#include "app/DesktopActionError.h"
#include "app/HUD.h"
#include "app/HUDView.h"
#include "app/PopupController.h"
#include "app/StatusMenuController.h"
#include "app/UpdateService.h"
#include "devserver/devserver.h"
#include "stores/AuthStore.h"
#include "stores/ShortcutStore.h"
#include "stores/TokenVault.h"
#include "tests/platform/tools/DesktopTestSupport.h"
#include "tests/platform/updater/UpdateTestSupport.h"
#include "ui/panels/RewritePreviewView.h"

namespace {

using namespace tavlen;

constexpr int timeoutMs = 30000;

class RecordingAnalytics : public AnalyticsTracking {
public:
    void capture(const QString& event, const QVariantMap& properties) override {
        events.append({event, properties});
    }
    void identify(const QString&) override {}
    void reset() override {}

    QStringList names() const {
        QStringList result;
        for (const auto& [name, properties] : events) {
            result << name;
        }
        return result;
    }

    QList<std::pair<QString, QVariantMap>> events;
};

// Catches the pages the store opens "in the browser".
class BrowserRecorder : public QObject {
    Q_OBJECT
public slots:
    void open(const QUrl& url) { opened.append(url); }

public:
    QList<QUrl> opened;
};

// The tray menu as it opens now; separators are "-", submenu items "Parent/Item".
QStringList menuItems(AppContainer& container) {
    container.statusMenuController().rebuildMenu();
    QStringList items;
    std::function<void(const QMenu*, const QString&)> collect = [&](const QMenu* menu,
                                                                    const QString& prefix) {
        for (const QAction* action : menu->actions()) {
            items << (action->isSeparator() ? prefix + QStringLiteral("-") : prefix + action->text());
            if (action->menu()) {
                collect(action->menu(), action->text() + QLatin1Char('/'));
            }
        }
    };
    collect(container.statusMenuController().menu(), QString());
    return items;
}

QString hudMessage() {
    const auto* toast = qobject_cast<const HUDView*>(HUD::shared().toast());
    return toast ? toast->message() : QString();
}

class AppContainerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The URL-scheme registration writes desktop entries: keep them in a private home.
        for (const char* folder : {"XDG_DATA_HOME", "XDG_CONFIG_HOME", "XDG_CACHE_HOME"}) {
            qputenv(folder, home_.filePath(QString::fromLatin1(folder)).toUtf8());
        }
        server_.start();
        QCoro::waitFor(vault_.remove());
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &browser_, "open");
    }

    void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("http")); }

    void storeSession() {
        QCoro::waitFor(vault_.save(QString::fromStdString(server_.control().issueSession().token)));
    }

    std::unique_ptr<AppContainer> startContainer() {
        auto container = std::make_unique<AppContainer>(AppEnvironment{
            settings_, vault_, analytics_, home_.filePath(QStringLiteral("history.json")),
            QUrl(QString::fromStdString(server_.baseUrl())),
            [this](const QUrl& url) {
                browser_.open(url);
                return true;
            },
            tavlen::testing::testConfiguration(server_, home_.filePath(QStringLiteral("updates")))});
        QCoro::waitFor(container->start());
        return container;
    }

    RewriteState rewriteQuickly(AppContainer& container) {
        std::optional<RewriteState> finished;
        const auto connection = QObject::connect(&container, &AppContainer::rewriteFinished,
                                                 [&](const RewriteState& state) { finished = state; });
        container.quickRewriteSelection();
        EXPECT_TRUE(QTest::qWaitFor([&] { return finished.has_value(); }, timeoutMs));
        QObject::disconnect(connection);
        return finished.value_or(RewriteState::loading());
    }

    QTemporaryDir home_;
    QSettings settings_{home_.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    KeychainTokenVault vault_{
        KeychainService(QStringLiteral("tavlen-text-test"), QStringLiteral("native-session-token"))};
    RecordingAnalytics analytics_;
    BrowserRecorder browser_;
    devserver::DevServer server_;
};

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

TEST_F(AppContainerTest, ReplaceAndUndoIntoAClosedWindowLeaveTheTextOnTheClipboard) {
    storeSession();
    auto container = startContainer();
    ASSERT_TRUE(container->authStore().user());
    auto editor =
        std::make_unique<desktoptest::TestEditor>(QStringLiteral("the window of this text will close"));
    ASSERT_TRUE(editor->waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);
    editor.reset();

    container->replaceSelection(state.text());
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return hudMessage() == replaceFailureMessage(DesktopActionError::targetWindowGone); },
        timeoutMs));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), state.text());
    ASSERT_TRUE(container->lastReplace());
    const QStringList replaced = menuItems(*container);
    EXPECT_EQ(replaced.value(2), QStringLiteral("Undo Last Replace"));
    EXPECT_TRUE(replaced.contains(QStringLiteral("Recent Rewrites")));
    ASSERT_EQ(container->recentHistorySessions().size(), 1);
    EXPECT_TRUE(replaced.contains(QStringLiteral("Recent Rewrites/Improve Prompt: ") +
                                  container->recentHistorySessions().first().title()))
        << replaced.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(replaced.contains(QStringLiteral("Recent Rewrites/Clear History")));

    container->undoLastReplace();
    EXPECT_FALSE(container->lastReplace());
    EXPECT_FALSE(menuItems(*container).contains(QStringLiteral("Undo Last Replace")));
    ASSERT_TRUE(QTest::qWaitFor(
        [] { return hudMessage() == desktopActionMessage(DesktopActionError::targetWindowGone); },
        timeoutMs));
}

TEST_F(AppContainerTest, CopyWhileTheFirstRewriteIsClaimedStillRecordsIt) {
    storeSession();
    auto container = startContainer();
    ASSERT_TRUE(container->authStore().user());
    // The claim's answer comes late, so Copy lands while it is still on its way.
    devserver::ScriptedResponse lateAnswer;
    lateAnswer.delay = std::chrono::milliseconds(500);
    server_.control().script("/api/native/analytics/first-rewrite-completed", {lateAnswer});

    desktoptest::TestEditor editor(QStringLiteral("the first text this account ever rewrites"));
    ASSERT_TRUE(editor.waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);
    ASSERT_FALSE(analytics_.names().contains(QStringLiteral("first_rewrite_completed")));
    RewritePreviewView* preview = container->popupController().previewView();
    ASSERT_TRUE(preview);
    QTest::keyClick(preview, Qt::Key_C, Qt::ControlModifier);
    ASSERT_EQ(QGuiApplication::clipboard()->text(), state.text());

    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return analytics_.names().contains(QStringLiteral("first_rewrite_completed")); }, timeoutMs));
}

TEST_F(AppContainerTest, FileMenuCarriesTheGlobalShortcutsExceptWhileOneIsRecorded) {
    auto container = startContainer();
    QMenuBar menuBar;
    AppMenuCommands commands(&menuBar, *container);
    auto fileItems = [&] {
        QStringList items;
        for (const QAction* action : menuBar.actions().first()->menu()->actions()) {
            items << action->text() + QLatin1Char('|') + action->shortcut().toString() + QLatin1Char('|') +
                         (action->isEnabled() ? QStringLiteral("on") : QStringLiteral("off"));
        }
        return items;
    };
    const QStringList usual = {QStringLiteral("Tavlen Selection|Ctrl+Alt+R|on"),
                               QStringLiteral("Quick Rewrite|Ctrl+Alt+Shift+R|on")};
    EXPECT_EQ(fileItems(), usual);
    container->shortcutStore().beginRecording();
    EXPECT_EQ(fileItems(),
              (QStringList{QStringLiteral("Tavlen Selection||off"), QStringLiteral("Quick Rewrite||off")}));
    container->shortcutStore().endRecording();
    EXPECT_EQ(fileItems(), usual);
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

#include "AppContainerTest.moc"
