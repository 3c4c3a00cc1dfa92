/*
 * Feeds the desktop's colour scheme and animation switch into a ThemeAppearance. start()
 * subscribes to changes and then asks for both current values; replies and change signals meet in
 * apply(), which strips leftover variant layers and sets the target. When the scheme cannot be
 * read or states no preference, the window colour captured at construction decides instead.
 */
#include "ui/kit/DesktopAppearance.h"

#include "ui/kit/ThemeAppearance.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QLoggingCategory>
#include <QPalette>

namespace tavlen {
namespace {

Q_LOGGING_CATEGORY(lcAppearance, "tavlen.ui.appearance")

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString portalPath = QStringLiteral("/org/freedesktop/portal/desktop");
const QString settingsInterface = QStringLiteral("org.freedesktop.portal.Settings");
const QString appearanceGroup = QStringLiteral("org.freedesktop.appearance");
const QString colorSchemeKey = QStringLiteral("color-scheme");
const QString interfaceGroup = QStringLiteral("org.gnome.desktop.interface");
const QString animationsKey = QStringLiteral("enable-animations");

// The portal wraps the value in one or two variants depending on its version.
QVariant unwrap(QVariant value) {
    // apply() is handed a value with one layer already off, so a doubly wrapped 1 takes one turn
    // here and a singly wrapped 1 takes none.
    while (value.canConvert<QDBusVariant>() && value.userType() == qMetaTypeId<QDBusVariant>()) {
        value = value.value<QDBusVariant>().variant();
    }
    return value;
}

}  // namespace

// `target` is kept by reference and must outlive this object.
DesktopAppearance::DesktopAppearance(ThemeAppearance& target, QDBusConnection bus, QObject* parent)
    : QObject(parent),
      target_(target),
      bus_(std::move(bus)),
      desktopWindowColour_(QGuiApplication::palette().color(QPalette::Window)) {}

void DesktopAppearance::start() {
    // Matched by path and interface only: a match on the service name would drop changes sent
    // before the bus has told us which connection owns that name.
    qMetaTypeId<QDBusVariant>();  // the slot's signature is matched by type; register it first
    const bool listening =
        bus_.connect(QString(), portalPath, settingsInterface, QStringLiteral("SettingChanged"), this,
                     SLOT(onSettingChanged(QString, QString, QDBusVariant)));
    // Not fatal: the reads below still fetch the current values, and only later changes go
    // unnoticed.
    if (!listening) {
        qCWarning(lcAppearance) << "cannot follow the desktop's appearance changes:"
                                << bus_.lastError().message();
    }
    // Asked after subscribing, so a change made between the two steps still arrives as a signal.
    read(appearanceGroup, colorSchemeKey);
    read(interfaceGroup, animationsKey);
}

void DesktopAppearance::read(const QString& group, const QString& key) {
    QDBusMessage call =
        QDBusMessage::createMethodCall(portalService, portalPath, settingsInterface, QStringLiteral("Read"));
    call << group << key;
    // Owned by this object, so a reply that comes after its destruction runs nothing. The lambda
    // copies group and key because read() has returned by then.
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, group, key](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusPendingReply<QDBusVariant> reply = *w;
                if (reply.isError()) {
                    // Only the colour scheme has a substitute; a failed animation read leaves the
                    // target's motion setting as it was.
                    if (key == colorSchemeKey) {
                        applyPaletteFallback();
                    }
                } else {
                    apply(group, key, reply.value().variant());
                }
                // Once per finished read, so twice after start(), in whichever order the replies
                // come; onSettingChanged() does not emit it.
                emit settled();
            });
}

void DesktopAppearance::onSettingChanged(const QString& group, const QString& key,
                                         const QDBusVariant& value) {
    apply(group, key, value.variant());
}

void DesktopAppearance::apply(const QString& group, const QString& key, const QVariant& value) {
    const QVariant plain = unwrap(value);
    // Settings other than these two fall through and are ignored, which matters because the signal
    // is not filtered by group.
    if (group == appearanceGroup && key == colorSchemeKey) {
        // 1 prefers dark, 2 prefers light, 0 states no preference: the palette decides.
        const uint scheme = plain.toUInt();
        // A value that does not convert to a number also becomes 0 and lands here.
        if (scheme == 0) {
            applyPaletteFallback();
        } else {
            target_.setAppearance(scheme == 1 ? Appearance::dark : Appearance::light);
        }
    } else if (group == interfaceGroup && key == animationsKey) {
        // The switch is inverted: animations enabled means motion is not reduced.
        target_.setReduceMotion(!plain.toBool());
    }
}

void DesktopAppearance::applyPaletteFallback() {
    // Lightness runs from 0 to 255, so a window grey of 45 counts as dark and one of 240 as light.
    target_.setAppearance(desktopWindowColour_.lightness() < 128 ? Appearance::dark : Appearance::light);
}

}  // namespace tavlen
