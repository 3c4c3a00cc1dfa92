// The program's main window with its sheet, settings page and update prompts, over the real
// container on the test desktop against the local service double.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QFile>
#include <QMessageBox>
#include <QPushButton>
#include <QWindow>

#include <cstdlib>

#include "app/KeyablePanel.h"
#include "app/MainWindowScene.h"
#include "app/OnboardingPresenter.h"
#include "app/PopupController.h"
#include "app/UpdatePresenter.h"
#include "app/UpdateService.h"
#include "platform/DesktopEntries.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "tests/app/support/ContainerFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"
#include "ui/kit/InlineFeedback.h"
#include "ui/main/HistorySidebar.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UpdateAvailableRow.h"
#include "ui/panels/RewritePreviewView.h"
#include "ui/panels/TonePickerView.h"
#include "ui/panels/ToneRow.h"
#include "ui/settings/SettingsView.h"
#include "ui/updater/UpdateAvailableDialog.h"

namespace containertest {
namespace {

using tavlen::testing::fakePackage;
using tavlen::testing::signedRelease;

QAbstractButton* button(QWidget& parent, const char* name) {
    return parent.findChild<QAbstractButton*>(QString::fromLatin1(name));
}

class MainWindowSceneTest : public ContainerTest {
protected:
    // The container and its window in the program's order: the window is up before the start.
    void launch() {
        container_ = createContainer();
        scene_ = std::make_unique<MainWindowScene>(*container_);
        scene_->window().show();
        QCoro::waitFor(container_->start());
    }
    // A signed-in account that went through onboarding before.
    void launchAfterOnboarding() {
        devserver::UserUpdate done;
        done.shouldShowOnboarding = false;
        server_.control().updateUser(done);
        storeSession();
        launch();
    }
    void quit() {
        scene_.reset();
        container_.reset();
    }
    OnboardingView* sheet() const { return scene_->onboarding().sheet(); }
    bool sheetIsUp() const { return sheet() && sheet()->isVisible(); }
    SettingsView* openSettings() {
        container_->showMainWindow(AppSection::settings());
        EXPECT_TRUE(QTest::qWaitFor([&] { return settingsPage() != nullptr; }, timeoutMs));
        return settingsPage();
    }
    SettingsView* settingsPage() const {
        MainShellView* shell = scene_->window().shell();
        return shell ? qobject_cast<SettingsView*>(shell->detail()) : nullptr;
    }
    UpdateAvailableRow* updateRow() const {
        MainShellView* shell = scene_->window().shell();
        return shell ? shell->sidebar().findChild<UpdateAvailableRow*>() : nullptr;
    }
    QMessageBox* alert() const { return scene_->updates().alert(); }
    // Waits for the start-up probe (or any running check) to end its cycle.
    bool updateCheckEnded() const {
        return QTest::qWaitFor(
            [&] { return !container_->updateService().updaterController().isCycleRunning(); }, timeoutMs);
    }
    // The updater's own offer window, once it is on screen.
    static UpdateAvailableDialog* waitForOffer() {
        UpdateAvailableDialog* offer = nullptr;
        // No offer comes back as none; the caller asserts on it.
        (void)QTest::qWaitFor(
            [&] {
                for (QWidget* window : QApplication::topLevelWidgets()) {
                    if (auto* found = qobject_cast<UpdateAvailableDialog*>(window);
                        found && found->isVisible()) {
                        offer = found;
                    }
                }
                return offer != nullptr;
            },
            timeoutMs);
        return offer;
    }
    qsizetype completions() { return server_.control().requests("/api/native/onboarding/complete").size(); }

    std::unique_ptr<AppContainer> container_;
    std::unique_ptr<MainWindowScene> scene_;
};

TEST_F(MainWindowSceneTest, ANewAccountIsLedThroughOnboardingOnceAndNeverAgain) {
    storeSession();
    launch();
    ASSERT_TRUE(QTest::qWaitFor([&] { return sheetIsUp(); }, timeoutMs));
    EXPECT_EQ(sheet()->parentWidget(), &scene_->window());
    // Not modal, so that the window's menus (Quit among them) stay usable; its content waits.
    EXPECT_FALSE(sheet()->isModal());
    EXPECT_FALSE(scene_->window().centralWidget()->isEnabled());
    EXPECT_FALSE(button(*sheet(), "onboardingClose")) << "first-run mode has no Close";
    EXPECT_EQ(analytics_.names().count("onboarding_started"), 1);

    // Escape and the window's close button do not end a first run.
    sheet()->reject();
    sheet()->close();
    EXPECT_TRUE(sheetIsUp());

    sheet()->primaryAction();
    ASSERT_EQ(sheet()->selectedPage(), OnboardingPage::accessibility);
    // The desktop's own check decides: the test desktop can inject keys, so the page lets the
    // user on only because the check passed.
    sheet()->refreshAccessibility();
    EXPECT_EQ(sheet()->isAccessibilityGateClosed(),
              !container_->rewriteStore().checkAccessibilityPermission(false));
    ASSERT_FALSE(sheet()->isAccessibilityGateClosed());
    sheet()->primaryAction();
    sheet()->primaryAction();
    ASSERT_TRUE(sheet()->isLastPage());
    EXPECT_EQ(sheet()->primaryButtonLabel(), "Finish Setup");
    button(*sheet(), "onboardingPrimary")->click();

    ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet(); }, timeoutMs));
    EXPECT_TRUE(scene_->window().centralWidget()->isEnabled());
    EXPECT_EQ(completions(), 1);
    EXPECT_FALSE(container_->authStore().shouldShowOnboarding());
    EXPECT_FALSE(server_.control().user(devserver::ServiceState::defaultUserId)->shouldShowOnboarding);

    quit();
    launch();
    ASSERT_TRUE(container_->authStore().user());
    EXPECT_FALSE(sheet()) << "completed onboarding never shows again";
    EXPECT_EQ(analytics_.names().count("onboarding_started"), 1);
}

// A sheet asked for while the window is shown but not yet placed by the window manager (the kept
// session can answer that early at start-up) sits over the window's centre once both are on
// screen, not where the window was before it was placed. The client areas are compared: the frame
// Qt reports for a window that the window manager has only begun to frame is its 1×1 stand-in.
TEST_F(MainWindowSceneTest, ASheetAskedForBeforeTheWindowIsPlacedIsCentredOnIt) {
    container_ = createContainer();
    scene_ = std::make_unique<MainWindowScene>(*container_);
    MainWindow& window = scene_->window();
    window.show();
    scene_->onboarding().showOnRequest();
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return sheetIsUp() && sheet()->windowHandle() && sheet()->windowHandle()->isExposed(); },
        timeoutMs));
    const QPoint offset = sheet()->geometry().center() - window.geometry().center();
    EXPECT_LE(std::abs(offset.x()), window.width() / 10) << offset.x();
    EXPECT_LE(std::abs(offset.y()), window.height() / 10) << offset.y();
}

// The file is kept byte for byte where the notice says; the window tells it for the whole run,
// the HUD once, at the first rewrite that reaches the new history.
TEST_F(MainWindowSceneTest, ADamagedHistoryIsToldInTheWindowAndOnceInTheHud) {
    QFile damaged(historyPath_);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    damaged.write("{\"schemaVersion\": 2, \"sess");
    damaged.close();
    launchAfterOnboarding();
    QCoro::waitFor(container_->historyStore().whenLoaded());
    const std::optional<QString> keptAs = container_->historyStore().damagedFileKeptAs();
    ASSERT_TRUE(keptAs);
    EXPECT_TRUE(QFile::exists(*keptAs));
    const QString told =
        "Your history file was damaged and could not be read in full. It was kept as " + *keptAs + ".";
    const auto* notice = scene_->window().findChild<InlineFeedback*>("damagedHistoryNotice");
    ASSERT_TRUE(notice && notice->isVisible());
    EXPECT_EQ(notice->message(), told);

    desktoptest::TestEditor editor(QStringLiteral("a rewrite after the damage"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_EQ(rewriteQuickly(*container_).kind(), RewriteState::Kind::success);
    EXPECT_EQ(hudMessage(), told);
    ASSERT_EQ(rewriteQuickly(*container_).kind(), RewriteState::Kind::success);
    EXPECT_NE(hudMessage(), told);
    EXPECT_TRUE(notice->isVisible());
}

TEST_F(MainWindowSceneTest, ViewOnboardingOpensAReviewThatNeverCallsTheService) {
    launchAfterOnboarding();
    ASSERT_FALSE(sheet());
    SettingsView* settings = openSettings();
    ASSERT_TRUE(settings);

    // Closed with Close, then finished with Done: neither reaches the service.
    for (const char* ending : {"onboardingClose", "onboardingPrimary"}) {
        SCOPED_TRACE(ending);
        button(*settings, "viewOnboarding")->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return sheetIsUp(); }, timeoutMs));
        EXPECT_TRUE(scene_->onboarding().showsManualOnboarding());
        ASSERT_TRUE(button(*sheet(), "onboardingClose")) << "review mode";
        while (!sheet()->isLastPage() && QString::fromLatin1(ending) == "onboardingPrimary") {
            sheet()->primaryAction();
        }
        if (QString::fromLatin1(ending) == "onboardingPrimary") {
            EXPECT_EQ(sheet()->primaryButtonLabel(), "Done");
        }
        button(*sheet(), ending)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return !sheet(); }, timeoutMs));
        EXPECT_FALSE(scene_->onboarding().showsManualOnboarding());
    }
    EXPECT_EQ(completions(), 0);
    EXPECT_FALSE(analytics_.names().contains("onboarding_started"));
}

TEST_F(MainWindowSceneTest, ANewerVersionIsOfferedOnceAndASkippedOneStaysGone) {
    server_.control().publishRelease(signedRelease("1.10", fakePackage("1.10")));
    launchAfterOnboarding();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, timeoutMs));
    EXPECT_EQ(alert()->parentWidget(), &scene_->window());
    EXPECT_EQ(alert()->windowModality(), Qt::WindowModal);
    EXPECT_EQ(alert()->text(), "Update available");
    EXPECT_EQ(alert()->informativeText(), "Tavlen Text 1.10 is ready to install.");
    // The desktop's button order places them; "Later" is the one Escape presses.
    QStringList buttons;
    for (const QAbstractButton* choice : alert()->buttons()) {
        buttons << choice->text();
    }
    buttons.sort();
    EXPECT_EQ(buttons, (QStringList{"Later", "Update"}));
    QAbstractButton* later = alert()->escapeButton();
    ASSERT_TRUE(later && later->text() == "Later");

    later->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert(); }, timeoutMs));
    EXPECT_FALSE(container_->updateService().isShowingUpdateAlert());
    EXPECT_FALSE(container_->updateService().isPresentingUpdater()) << "Later only closes the alert";
    ASSERT_TRUE(updateRow()) << "Later keeps the sidebar row";
    EXPECT_EQ(updateRow()->versionText(), "v1.10");

    // Another probe in the same run finds it again without a second alert.
    container_->updateService().checkForUpdateInformation();
    ASSERT_TRUE(updateCheckEnded());
    EXPECT_FALSE(alert());
    EXPECT_TRUE(updateRow());

    // The row opens the updater's own window, whose "Skip This Version" clears the row.
    updateRow()->click();
    UpdateAvailableDialog* offer = waitForOffer();
    ASSERT_TRUE(offer);
    offer->skipButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !updateRow(); }, timeoutMs));

    quit();
    launch();
    ASSERT_TRUE(updateCheckEnded());
    EXPECT_FALSE(container_->updateService().hasAvailableUpdate());
    EXPECT_FALSE(alert());
    EXPECT_FALSE(updateRow()) << "a skipped version stays skipped after a restart";
}

TEST_F(MainWindowSceneTest, UpdateInTheLaunchAlertOpensTheUpdatersOwnOffer) {
    server_.control().publishRelease(signedRelease("1.10", fakePackage("1.10")));
    launchAfterOnboarding();
    ASSERT_TRUE(QTest::qWaitFor([&] { return alert() && alert()->isVisible(); }, timeoutMs));
    QAbstractButton* update = alert()->defaultButton();
    ASSERT_TRUE(update && update->text() == "Update");
    update->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !alert(); }, timeoutMs));
    EXPECT_FALSE(container_->updateService().isShowingUpdateAlert());
    EXPECT_TRUE(container_->updateService().isPresentingUpdater());
    UpdateAvailableDialog* offer = waitForOffer();
    ASSERT_TRUE(offer);
    offer->laterButton()->click();
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return !container_->updateService().isPresentingUpdater(); }, timeoutMs));
    EXPECT_TRUE(updateRow()) << "the update stays on offer";
}

TEST_F(MainWindowSceneTest, ATurnedOffToneLeavesThePickerAndThePreview) {
    launchAfterOnboarding();
    const RewriteTone removed = RewriteTone::casual;
    ASSERT_NE(container_->rewriteStore().preferredTone(), removed);
    SettingsView* settings = openSettings();
    ASSERT_TRUE(settings);
    auto* toggle = settings->findChild<QAbstractButton*>("tone-" + rawValue(removed));
    ASSERT_TRUE(toggle && toggle->isChecked());
    toggle->click();
    EXPECT_FALSE(container_->rewriteStore().orderedEnabledTones().contains(removed));

    desktoptest::TestEditor editor(QStringLiteral("a note to rewrite"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_EQ(rewriteQuickly(*container_).kind(), RewriteState::Kind::success);
    QStringList retones;
    for (const QWidget* chip : container_->popupController().previewView()->retoneChips()) {
        retones << chip->accessibleName();
    }
    EXPECT_FALSE(retones.isEmpty());
    EXPECT_FALSE(retones.contains("Rewrite as " + title(removed))) << retones.join(", ").toStdString();
    EXPECT_TRUE(retones.contains("Rewrite as " + title(RewriteTone::concise)));
    container_->resetRewrite(true);

    container_->presentTonePicker();
    ASSERT_TRUE(container_->popupController().tonePickerPanel());
    auto* picker = container_->popupController().tonePickerPanel()->findChild<TonePickerView*>();
    ASSERT_TRUE(picker);
    QList<RewriteTone> rows;
    for (const ToneRow* row : picker->rows()) {
        rows << row->tone();
    }
    EXPECT_EQ(rows.size(), qsizetype(allRewriteTones.size()) - 1);
    EXPECT_FALSE(rows.contains(removed));
}

TEST_F(MainWindowSceneTest, LaunchAtLoginWritesAndRemovesTheAutostartEntry) {
    launchAfterOnboarding();
    SettingsView* settings = openSettings();
    ASSERT_TRUE(settings);
    const QString entry = DesktopEntries::autostartEntryPath();
    ASSERT_FALSE(QFile::exists(entry));
    QAbstractButton* toggle = button(*settings, "launchAtLogin");
    ASSERT_TRUE(toggle && !toggle->isChecked());

    toggle->click();
    EXPECT_TRUE(QFile::exists(entry));
    EXPECT_TRUE(QFile(entry).open(QIODevice::ReadOnly) && QFile(entry).size() > 0);
    toggle->click();
    EXPECT_FALSE(QFile::exists(entry));
    EXPECT_FALSE(toggle->isChecked());
}

}  // namespace
}  // namespace containertest
