#include "platform/TrayHost.h"

#include "platform/X11Connection.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusVariant>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

const QString watcherService = QStringLiteral("org.kde.StatusNotifierWatcher");
// A watcher that does not answer this soon is not a panel to rely on.
constexpr int watcherTimeoutMs = 500;

bool statusNotifierHostRuns() {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Asked of the bus first: a call to a name nobody owns could start a service to own it.
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcherService).value())
        return false;
    QDBusMessage get = QDBusMessage::createMethodCall(
        watcherService, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    get << watcherService << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage reply = bus.call(get, QDBus::Block, watcherTimeoutMs);
    return reply.type() == QDBusMessage::ReplyMessage && !reply.arguments().isEmpty() &&
           reply.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

bool embeddingTrayRuns() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return false;
    static constexpr char selection[] = "_NET_SYSTEM_TRAY_S0";
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(x11->connection,
                              xcb_intern_atom(x11->connection, 0, sizeof selection - 1, selection), nullptr),
        &std::free);
    if (!atom)
        return false;
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(x11->connection, xcb_get_selection_owner(x11->connection, atom->atom),
                                      nullptr),
        &std::free);
    return owner && owner->owner != XCB_NONE;
}

}  // namespace

bool trayHostRuns() {
    return statusNotifierHostRuns() || embeddingTrayRuns();
}
