// tavlen-text: the tray program. The single-instance guard runs before anything is built, so a
// second copy only hands its URLs to the first and ends.
#include <QApplication>
#include <QDBusConnection>
#include <QLoggingCategory>
#include <QSettings>
#include <QTimer>

#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "app/AppContainer.h"
#include "app/CommandLine.h"
#include "app/DesktopTimingSettings.h"
#include "app/MainWindowScene.h"
#include "app/ProgramIcons.h"
#include "app/ProgramQuit.h"
#include "app/SingleInstanceGuard.h"
#include "app/StartUpPreload.h"
#include "app/TestControlChannel.h"
#include "app/UpdateConfiguration.h"
#include "platform/DisplayCheck.h"
#include "platform/UrlOpener.h"
#include "services/AnalyticsService.h"
#include "services/ServiceUrls.h"
#include "stores/AuthStore.h"
#include "stores/HistoryFile.h"
#include "stores/TokenVault.h"
#include "ui/kit/ApplicationPalette.h"
#include "ui/kit/DesktopAppearance.h"
#include "ui/kit/ProgramTranslations.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/main/MainWindow.h"

using namespace tavlen;

namespace {

// From the window's show to the analytics SDK's set-up, long enough for the window to be painted:
// nothing the SDK sends is urgent, and opening its HTTP library would hold up the start-up's own
// threads and libraries (AnalyticsService.h).
constexpr std::chrono::seconds analyticsStartDelay{1};

}  // namespace

int main(int argc, char* argv[]) {
    QApplication::setOrganizationName(QStringLiteral("Tavlen"));
    QApplication::setApplicationName(QStringLiteral("Tavlen Text"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLEN_VERSION));
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    const CommandLine commandLine = readCommandLine(arguments);
    if (commandLine.exitCode) {
        std::fputs(commandLine.message.toLocal8Bit().constData(),
                   *commandLine.exitCode == 0 ? stdout : stderr);
        return *commandLine.exitCode;
    }
    if (const QString problem = DisplayCheck::problem(commandLine.platform, commandLine.display);
        !problem.isEmpty()) {
        std::fprintf(stderr, "tavlen-text: %s\n", problem.toLocal8Bit().constData());
        return EXIT_FAILURE;
    }

    // Debug lines only when asked for: QT_LOGGING_RULES overrides this.
    QLoggingCategory::setFilterRules(QStringLiteral("*.debug=false"));
    QtCommandLine qtCommandLine(argc, argv, commandLine);
    QApplication application(qtCommandLine.count(), qtCommandLine.values());
    ProgramTranslations translations;
    QuitRequests quitRequests;
    QApplication::setDesktopFileName(QStringLiteral("tavlen-text"));
    // The program lives in the tray: closing the window only hides it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstanceGuard guard;
    enforceSingleInstance(guard, QApplication::arguments());
    preloadForFirstWindow();
    // As soon as this copy knows it is the only one: the keyring's first answer is the slowest
    // step of the kept session's check, which can only start once the container is built.
    KeychainTokenVault tokenVault;
    tokenVault.readAhead();

    QSettings settings;
    AnalyticsService analytics(AnalyticsConfiguration::forThisProgram());
    analytics.followPrimaryScreen();
    AppContainer container(AppEnvironment{settings,
                                          tokenVault,
                                          analytics,
                                          HistoryFile::defaultPath(),
                                          ServiceUrls::root(),
                                          &openWithDesktop,
                                          {},
                                          standardUpdaterConfiguration(),
                                          desktopTimingsFrom(settings)});

    // Leaving the active state is this desktop's "entering the background": the SDK flushes then.
    // The container, gone before the analytics service, ends the connection.
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &container,
                     [&analytics](Qt::ApplicationState state) {
                         analytics.applicationActiveChanged(state == Qt::ApplicationActive);
                     });

    // As soon as this copy knows it is the only one: the keyring and the service answer while the
    // rest is set up and the window is built.
    container.checkKeptSession();

    QApplication::setWindowIcon(programIcon());
    // Panels and the HUD follow the desktop's light or dark scheme and its animation switch, and so
    // does what Qt draws itself (menus, message boxes): the palette is installed after the desktop's
    // own has been read.
    DesktopAppearance appearance(ThemeAppearance::instance(), QDBusConnection::sessionBus());
    followThemeInApplicationPalette(application);
    appearance.start();

    MainWindowScene scene(container);
    QObject::connect(&guard, &SingleInstanceGuard::urlReceived, &container,
                     [&container](const QUrl& url) { container.handleOpenURL(url); });
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &container,
                     [&container] { container.showMainWindow(); });
    TestControlChannel::openIfRequested(container, &container);

    // Before the window is shown: once it is mapped, the X server and the window manager are busy
    // putting it on screen, and the hot keys' grabs, which wait for the server's answer, would wait
    // for that too.
    container.start();
    scene.window().show();
    analytics.applicationFinishedLaunching();
    QTimer::singleShot(analyticsStartDelay, &application, [&analytics] { analytics.start(); });
    for (const QUrl& url : SingleInstanceGuard::acceptedUrls(QApplication::arguments())) {
        container.handleOpenURL(url);
    }
    return QApplication::exec();
}
