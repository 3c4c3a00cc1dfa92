// Renders the signed-in window with the settings page and the update row, and the launch alert
// over it, light and dark, to PNG files under the build folder for review.
#include <gtest/gtest.h>

#include <QDir>
#include <QGuiApplication>
#include <QMessageBox>
#include <QScreen>

#include "app/MainWindowScene.h"
#include "app/UpdatePresenter.h"
#include "tests/app/support/ContainerFixture.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/main/MainWindow.h"
#include "ui/main/UpdateAvailableRow.h"
#include "ui/settings/SettingsView.h"

namespace containertest {
namespace {

class MainWindowSceneScreenshots : public ContainerTest, public ::testing::WithParamInterface<Appearance> {
protected:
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
    save(QGuiApplication::primaryScreen()->grabWindow(0).toImage(), "launch-alert");

    scene.updates().alert()->escapeButton()->click();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !scene.updates().alert(); }, timeoutMs));
    save(scene.window().grab().toImage(), "settings-page");
    ThemeAppearance::instance().setAppearance(Appearance::light);
}

INSTANTIATE_TEST_SUITE_P(Appearances, MainWindowSceneScreenshots,
                         ::testing::Values(Appearance::light, Appearance::dark),
                         [](const auto& info) { return info.param == Appearance::dark ? "Dark" : "Light"; });

}  // namespace
}  // namespace containertest
