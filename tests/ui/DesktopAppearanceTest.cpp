// Light, dark and reduced motion follow the desktop portal's settings, read from a portal that
// this test serves on a session bus of its own: a portal the machine has installed neither owns
// the name there nor is started by a read.
#include "tests/platform/tools/PrivateSessionBus.h"
#include "tests/ui/Eventually.h"
#include "ui/kit/DesktopAppearance.h"
#include "ui/kit/ThemeAppearance.h"

#include <gtest/gtest.h>

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>

namespace tavlen {
namespace {

class FakePortalSettings : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Settings")

public:
    QMap<QString, QVariant> values;

public slots:
    // The portal answers with the value wrapped in a second variant.
    QDBusVariant Read(const QString& group, const QString& key) {
        return QDBusVariant(QVariant::fromValue(QDBusVariant(values.value(group + "/" + key))));
    }

signals:
    void SettingChanged(const QString& group, const QString& key, const QDBusVariant& value);
};

struct PortalFixture : ::testing::Test {
    desktoptest::PrivateSessionBus bus;
    QDBusConnection portalBus = QDBusConnection::connectToBus(bus.address(), "fake-portal");
    // The program's own connection to the same bus.
    QDBusConnection programBus = QDBusConnection::connectToBus(bus.address(), "program");
    FakePortalSettings settings;

    void SetUp() override {
        ASSERT_TRUE(portalBus.isConnected() && programBus.isConnected()) << "no private session bus";
        ThemeAppearance::instance().setAppearance(Appearance::light);
        ThemeAppearance::instance().setReduceMotion(false);
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus("fake-portal");
        QDBusConnection::disconnectFromBus("program");
        ThemeAppearance::instance().setAppearance(Appearance::light);
        ThemeAppearance::instance().setReduceMotion(false);
    }
    void servePortal() {
        ASSERT_TRUE(
            portalBus.registerObject("/org/freedesktop/portal/desktop", &settings,
                                     QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllSignals));
        ASSERT_TRUE(portalBus.registerService("org.freedesktop.portal.Desktop"));
    }
    // Starts reading and waits for both answers.
    void follow(DesktopAppearance& appearance) {
        QSignalSpy settled(&appearance, &DesktopAppearance::settled);
        appearance.start();
        ASSERT_EVENTUALLY(settled.count() == 2);
    }
};

TEST_F(PortalFixture, DarkPreferenceAndDisabledAnimationsApplyAndChangesFollow) {
    settings.values["org.freedesktop.appearance/color-scheme"] = 1u;
    settings.values["org.gnome.desktop.interface/enable-animations"] = false;
    servePortal();
    DesktopAppearance appearance(ThemeAppearance::instance(), programBus);
    follow(appearance);
    EXPECT_TRUE(ThemeAppearance::instance().isDark());
    EXPECT_TRUE(ThemeAppearance::instance().reduceMotion());

    emit settings.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(2u));
    ASSERT_EVENTUALLY(!ThemeAppearance::instance().isDark());
}

TEST_F(PortalFixture, WithoutAPortalThePaletteDecides) {
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    DesktopAppearance appearance(ThemeAppearance::instance(), programBus);
    follow(appearance);
    QGuiApplication::setPalette(original);
    EXPECT_TRUE(ThemeAppearance::instance().isDark());
    EXPECT_FALSE(ThemeAppearance::instance().reduceMotion());
}

}  // namespace
}  // namespace tavlen

#include "DesktopAppearanceTest.moc"
