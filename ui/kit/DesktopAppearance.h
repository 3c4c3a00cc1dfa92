// Follows the desktop's light or dark preference and its animation switch. Reads the desktop
// portal's settings over D-Bus ("org.freedesktop.appearance" "color-scheme", and
// "org.gnome.desktop.interface" "enable-animations" for reduced motion) without blocking, and
// listens for changes. Without a portal answer the lightness of the desktop's palette, as it was
// when this was made (before the application's palette follows the theme), decides.
#pragma once

#include <QColor>
#include <QDBusConnection>
#include <QDBusVariant>
#include <QObject>
#include <QVariant>

namespace tavlen {

class ThemeAppearance;

class DesktopAppearance : public QObject {
    Q_OBJECT

public:
    DesktopAppearance(ThemeAppearance& target, QDBusConnection bus, QObject* parent = nullptr);

    // Asks the portal for the current values; answers arrive later on the event loop.
    void start();

signals:
    // Emitted after each portal answer (or its failure) has been applied.
    void settled();

private slots:
    void onSettingChanged(const QString& group, const QString& key, const QDBusVariant& value);

private:
    void read(const QString& group, const QString& key);
    void apply(const QString& group, const QString& key, const QVariant& value);
    void applyPaletteFallback();

    ThemeAppearance& target_;
    QDBusConnection bus_;
    QColor desktopWindowColour_;
};

}  // namespace tavlen
