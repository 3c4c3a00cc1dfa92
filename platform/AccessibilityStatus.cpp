/*
 * Answers whether keys can be synthesised, and asks the desktop over D-Bus for its accessibility
 * support. The key check is made once, in the constructor, and does not depend on the bus. The two
 * D-Bus requests are sent without waiting, and neither changes what isTrusted() returns.
 */
#include "platform/AccessibilityStatus.h"

#include "platform/KeyInjector.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccessibilityStatus, "tavlen.platform.accessibility.status")

namespace {
const QString busService = QStringLiteral("org.a11y.Bus");
// StartServiceByName's answer when it had to start the service.
constexpr uint serviceStarted = 1;
}  // namespace

// A temporary KeyInjector is asked once and its answer kept, so a later change in the X server is
// not noticed by this object.
AccessibilityStatus::AccessibilityStatus(QObject* parent)
    : QObject(parent), m_keyInjection(KeyInjector().isAvailable()) {}

void AccessibilityStatus::startBusIfMissing() {
    QDBusConnection session = QDBusConnection::sessionBus();
    if (!session.isConnected()) {
        qCInfo(lcAccessibilityStatus) << "No session bus: selections are read through the clipboard only";
        return;
    }
    // The method takes a name and an unsigned 32-bit flags word. The u suffix matters: a plain 0
    // would be marshalled as a signed integer and the signature would not match.
    const QDBusMessage start = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("/org/freedesktop/DBus"),
                                                              QStringLiteral("org.freedesktop.DBus"),
                                                              QStringLiteral("StartServiceByName"))
                               << busService << 0u;
    // Parented to this object, so destroying it before the answer arrives also removes the
    // watcher, and the handler does not run.
    auto* pending = new QDBusPendingCallWatcher(session.asyncCall(start), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<uint> reply = *call;
        if (reply.isError())
            qCWarning(lcAccessibilityStatus).noquote() << "The accessibility bus could not be started; "
                                                          "selections are read through the clipboard only:"
                                                       << reply.error().message();
        else if (reply.value() == serviceStarted)
            qCInfo(lcAccessibilityStatus) << "Started the accessibility bus";
        // Deferred because the watcher is still emitting the signal that runs this handler.
        call->deleteLater();
    });
}

void AccessibilityStatus::requestAccess() {
    // Properties.Set expects its third argument as a D-Bus variant, hence the QDBusVariant
    // wrapper; a bare bool would be sent with the wrong signature.
    const QDBusMessage enable = QDBusMessage::createMethodCall(
                                    busService, QStringLiteral("/org/a11y/bus"),
                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"))
                                << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
                                << QVariant::fromValue(QDBusVariant(true));
    // The pending reply is dropped: the request is still sent, but its outcome is not reported.
    QDBusConnection::sessionBus().asyncCall(enable);
}
