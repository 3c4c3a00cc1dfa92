#include "platform/AccessibilityStatus.h"

#include "platform/KeyInjector.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>

namespace {
const QString busService = QStringLiteral("org.a11y.Bus");
}  // namespace

AccessibilityStatus::AccessibilityStatus(QObject* parent)
    : QObject(parent), m_keyInjection(KeyInjector().isAvailable()) {
    QDBusConnection session = QDBusConnection::sessionBus();
    m_watcher = new QDBusServiceWatcher(busService, session, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceRegistered, this, [this] { setBusPresent(true); });
    connect(m_watcher, &QDBusServiceWatcher::serviceUnregistered, this, [this] { setBusPresent(false); });
    if (!session.isConnected())
        return;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.DBus"),
                                       QStringLiteral("/org/freedesktop/DBus"),
                                       QStringLiteral("org.freedesktop.DBus"), QStringLiteral("NameHasOwner"))
        << busService;
    auto* pending = new QDBusPendingCallWatcher(session.asyncCall(ask), this);
    connect(pending, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* call) {
        const QDBusPendingReply<bool> reply = *call;
        if (reply.isValid())
            setBusPresent(reply.value());
        call->deleteLater();
    });
}

void AccessibilityStatus::requestAccess() {
    const QDBusMessage enable = QDBusMessage::createMethodCall(
                                    busService, QStringLiteral("/org/a11y/bus"),
                                    QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Set"))
                                << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
                                << QVariant::fromValue(QDBusVariant(true));
    QDBusConnection::sessionBus().asyncCall(enable);
}

void AccessibilityStatus::setBusPresent(bool present) {
    const bool wasTrusted = isTrusted();
    m_busPresent = present;
    if (isTrusted() != wasTrusted)
        emit trustChanged(isTrusted());
}
