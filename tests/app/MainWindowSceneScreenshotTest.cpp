// Renders the signed-in window with the settings page and the update row, the launch alert over
// it, the notice of a damaged history and the message about an update that cannot be verified,
// light and dark, to PNG files under the build folder for review.
#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "app/MainWindowScene.h"
#include "app/UpdatePresenter.h"
#include "app/UpdateService.h"
#include "tests/app/support/ContainerFixture.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UpdateAvailableRow.h"
#include "ui/settings/SettingsView.h"

namespace containertest {
namespace {

// Stages two update situations in a real window and saves what is on screen, once for each
// appearance. Each test prepares the service and the files first, then creates the container and
// scene, shows the window and runs the container's start, because the start-up work is what finds
// the prepared state. Pictures are taken after polling for the expected widgets. A grab of the
// window shows that window alone, while a grab of the screen also catches the dialog above it.
class MainWindowSceneScreenshots : public ContainerTest, public ::testing::WithParamInterface<Appearance> {
protected:
    // Creates the folder with its parents if needed and adds the appearance to the name, so
    // "settings-page" in dark becomes "settings-page-dark.png". A failed write marks the test as
    // failed but lets it go on to the next picture.
    void save(const QImage& image, const QString& name) {
        const QDir dir(QStringLiteral(TAVLEN_SCREENSHOT_DIR));
        dir.mkpath(QStringLiteral("."));
        const QString suffix = GetParam() == Appearance::dark ? "-dark" : "-light";
        EXPECT_TRUE(image.save(dir.filePath(name + suffix + ".png"))) << name.toStdString();
    }
};

TEST_P(MainWindowSceneScreenshots, SettingsPageAndLaunchAlert) {
    ThemeAppearance::instance().setAppearance(GetParam());
    devserver::UserUpdate done;
    // Without this the account would count as new, and the onboarding sheet would get into the
    // pictures.
    done.shouldShowOnboarding = false;
    server_.control().updateUser(done);
    server_.control().publishRelease(
        tavlen::testing::signedRelease("1.10", tavlen::testing::fakePackage("1.10")));
    storeSession();
    std::unique_ptr<AppContainer> container = createContainer();
    MainWindowScene scene(*container);
    container->setSelectedSection(AppSection::settings());
    scene.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window()));
    QCoro::waitFor(container->start());

    // The alert does not exist until the update check has found the release, so the pointer is
    // tested before its visibility.
    const auto alertUp = [&] { return scene.updates().alert() && scene.updates().alert()->isVisible(); };
    ASSERT_TRUE(QTest::qWaitFor(alertUp, timeoutMs));
    ASSERT_TRUE(scene.window().findChild<SettingsView*>());
    ASSERT_TRUE(scene.window().findChild<UpdateAvailableRow*>());
    ASSERT_TRUE(QTest::qWaitForWindowExposed(scene.updates().alert()));
    ASSERT_EQ(scene.window().currentPage(), "signedIn");
    // Both windows paint before the screen is taken.
    scene.window().repaint();
    scene.updates().alert()->repaint();
    QCoreApplication::processEvents();
    // Window id 0 stands for the whole screen, which puts the alert and the window behind it into
    // one picture.
    save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "launch-alert");

    // The alert is dismissed through its Escape choice and must be gone before the window is
    // pictured by itself.
    scene.updates().alert()->escapeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.updates().alert(); }, timeoutMs));
    save(scene.window().grab().toImage(), "settings-page");
    // The appearance belongs to a shared instance that outlives this test, so it is set back to
    // light for whatever runs next.
    ThemeAppearance::instance().setAppearance(Appearance::light);
}

TEST_P(MainWindowSceneScreenshots, DamagedHistoryNoticeAndAnUpdateThatCannotBeVerified) {
    ThemeAppearance::instance().setAppearance(GetParam());
    QFile damaged(historyPath_);
    ASSERT_TRUE(damaged.open(QIODevice::WriteOnly));
    // The JSON breaks off inside a key, so it cannot be parsed. It has to be on disk before the
    // container is created and loads its history.
    damaged.write("{\"schemaVersion\": 2, \"sess");
    damaged.close();
    devserver::Release unsigned_ =
        tavlen::testing::signedRelease("1.10", tavlen::testing::fakePackage("1.10"));
    // The release stays newer and complete apart from its signature, which leads to the message
    // checked below instead of an offer.
    unsigned_.signature.clear();
    server_.control().publishRelease(unsigned_);
    devserver::UserUpdate done;
    done.shouldShowOnboarding = false;
    server_.control().updateUser(done);
    storeSession();
    std::unique_ptr<AppContainer> container = createContainer();
    MainWindowScene scene(*container);
    scene.window().show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&scene.window()));
    QCoro::waitFor(container->start());
    ASSERT_TRUE(QTest::qWaitFor([&] { return scene.window().findChild<QWidget*>("damagedHistoryNotice"); },
                                timeoutMs));
    save(scene.window().grab().toImage(), "damaged-history-notice");

    // The start-up check has to end first, so that the one requested next does not overlap it.
    ASSERT_TRUE(QTest::qWaitFor(
        [&] { return !container->updateService().updaterController().isCycleRunning(); }, timeoutMs));
    container->updateService().checkForUpdates();
    QMessageBox* message = nullptr;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            // The message box is looked for among the application's top-level windows by object
            // name. The pointer stays null until a visible one turns up, and that ends the wait.
            for (QWidget* window : QApplication::topLevelWidgets()) {
                if (window->objectName() == QLatin1String("updateMessage") && window->isVisible()) {
                    message = qobject_cast<QMessageBox*>(window);
                }
            }
            return message != nullptr;
        },
        timeoutMs));
    EXPECT_EQ(message->text(), QStringLiteral("An update is available but cannot be verified."));
    ASSERT_TRUE(QTest::qWaitForWindowExposed(message));
    scene.window().repaint();
    message->repaint();
    QCoreApplication::processEvents();
    save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "update-cannot-be-verified");
    message->close();
    ThemeAppearance::instance().setAppearance(Appearance::light);
}

// Runs both tests in both appearances, which makes eight pictures from four names. The last
// argument ends the test names in "Light" or "Dark" instead of an index.
INSTANTIATE_TEST_SUITE_P(Appearances, MainWindowSceneScreenshots,
                         ::testing::Values(Appearance::light, Appearance::dark),
                         [](const auto& info) { return info.param == Appearance::dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace containertest
