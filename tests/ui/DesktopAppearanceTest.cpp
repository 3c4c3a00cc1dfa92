// Light, dark and reduced motion follow the desktop portal's settings, read over the session bus
// from a portal that this test serves on a connection of its own.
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
    QDBusConnection portalBus = QDBusConnection::connectToBus(QDBusConnection::SessionBus, "fake-portal");
    FakePortalSettings settings;

    void SetUp() override {
        ThemeAppearance::instance().setAppearance(Appearance::light);
        ThemeAppearance::instance().setReduceMotion(false);
    }
    void TearDown() override {
        portalBus.unregisterService("org.freedesktop.portal.Desktop");
        QDBusConnection::disconnectFromBus("fake-portal");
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
        ASSERT_TRUE(QTest::qWaitFor([&] { return settled.count() == 2; }, 5000));
    }
};

TEST_F(PortalFixture, DarkPreferenceAndDisabledAnimationsApplyAndChangesFollow) {
    settings.values["org.freedesktop.appearance/color-scheme"] = 1u;
    settings.values["org.gnome.desktop.interface/enable-animations"] = false;
    servePortal();
    DesktopAppearance appearance(ThemeAppearance::instance(), QDBusConnection::sessionBus());
    follow(appearance);
    EXPECT_TRUE(ThemeAppearance::instance().isDark());
    EXPECT_TRUE(ThemeAppearance::instance().reduceMotion());

    emit settings.SettingChanged("org.freedesktop.appearance", "color-scheme", QDBusVariant(2u));
    EXPECT_TRUE(QTest::qWaitFor([] { return !ThemeAppearance::instance().isDark(); }, 5000));
}

TEST_F(PortalFixture, WithoutAPortalThePaletteDecides) {
    const QPalette original = QGuiApplication::palette();
    QPalette dark = original;
    dark.setColor(QPalette::Window, QColor(30, 30, 30));
    QGuiApplication::setPalette(dark);
    DesktopAppearance appearance(ThemeAppearance::instance(), QDBusConnection::sessionBus());
    follow(appearance);
    QGuiApplication::setPalette(original);
    EXPECT_TRUE(ThemeAppearance::instance().isDark());
    EXPECT_FALSE(ThemeAppearance::instance().reduceMotion());
}

}  // namespace
}  // namespace tavlen

#include "DesktopAppearanceTest.moc"
