// tavlen-text: the tray program. The single-instance guard runs before anything is built, so a
// second copy only hands its URLs to the first and ends.
#include <QApplication>
#include <QDBusConnection>
#include <QSettings>

#include "app/AppContainer.h"
#include "app/MainWindowScene.h"
#include "app/SingleInstanceGuard.h"
#include "app/TestControlChannel.h"
#include "app/UpdateConfiguration.h"
#include "platform/UrlOpener.h"
#include "services/AnalyticsService.h"
#include "services/ServiceUrls.h"
#include "stores/AuthStore.h"
#include "stores/HistoryFile.h"
#include "stores/TokenVault.h"
#include "ui/kit/DesktopAppearance.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/main/MainWindow.h"

using namespace tavlen;

int main(int argc, char* argv[]) {
    QApplication application(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Tavlen"));
    QApplication::setApplicationName(QStringLiteral("Tavlen Text"));
    QApplication::setApplicationVersion(QStringLiteral(TAVLEN_VERSION));
    QApplication::setDesktopFileName(QStringLiteral("tavlen-text"));
    // The program lives in the tray: closing the window only hides it.
    QApplication::setQuitOnLastWindowClosed(false);

    SingleInstanceGuard guard;
    enforceSingleInstance(guard, QApplication::arguments());

    // Panels and the HUD follow the desktop's light or dark scheme and its animation switch.
    DesktopAppearance appearance(ThemeAppearance::instance(), QDBusConnection::sessionBus());
    appearance.start();

    QSettings settings;
    KeychainTokenVault tokenVault;
    AnalyticsService analytics(AnalyticsConfiguration::forThisProgram());
    AppContainer container(AppEnvironment{settings,
                                          tokenVault,
                                          analytics,
                                          HistoryFile::defaultPath(),
                                          ServiceUrls::root(),
                                          &openWithDesktop,
                                          {},
                                          standardUpdaterConfiguration()});

    // Leaving the active state is this desktop's "entering the background": the SDK flushes then.
    // The container, gone before the analytics service, ends the connection.
    QObject::connect(&application, &QGuiApplication::applicationStateChanged, &container,
                     [&analytics](Qt::ApplicationState state) {
                         analytics.applicationActiveChanged(state == Qt::ApplicationActive);
                     });

    MainWindowScene scene(container);
    QObject::connect(&guard, &SingleInstanceGuard::urlReceived, &container,
                     [&container](const QUrl& url) { container.handleOpenURL(url); });
    QObject::connect(&guard, &SingleInstanceGuard::activationRequested, &container,
                     [&container] { container.showMainWindow(); });
    TestControlChannel::openIfRequested(container, &container);

    scene.window().show();
    container.start();
    analytics.applicationFinishedLaunching();
    for (const QUrl& url : SingleInstanceGuard::acceptedUrls(QApplication::arguments())) {
        container.handleOpenURL(url);
    }
    return QApplication::exec();
}
