/*
 * Walks the accessibility trees of other applications over D-Bus, one asynchronous call at a time.
 * A caller first gets the connection from connectToBus(), then builds a walk whose deadline starts
 * at once and is shared by all its calls. application() finds the root object of a process, and
 * focusedBelow() searches from there, using children() and states(). Failures turn into empty
 * results, so the search skips an object that does not answer.
 */
#include "platform/AccessibleWalk.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusMetaType>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccessibleWalk, "tavlen.platform.accessibility")

// Global, not in an unnamed namespace, so that argument-dependent lookup finds them for the
// global AccessibleRef when QtDBus marshals it.
static QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& ref) {
    // The wire form is a structure of a string and an object path; both operators must keep this
    // order.
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

static const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

namespace {
// Ends the recursion even if an application's tree is extremely deep or leads back into itself.
constexpr int maximumDepth = 64;

}  // namespace

const QString AccessibleWalk::accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");

AccessibleWalk::AccessibleWalk(QDBusConnection bus, std::chrono::milliseconds budget)
    : m_bus(std::move(bus)), m_deadline(budget) {
    // QtDBus can only convert these types once they are registered, and children() relies on that
    // for its cast. The static initialiser does it once per process, before any walk can make a
    // call.
    static const bool registered = [] {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        return true;
    }();
    Q_UNUSED(registered);
}

QCoro::Task<std::optional<QDBusConnection>> AccessibleWalk::connectToBus(std::chrono::milliseconds timeout) {
    static const QString name = QStringLiteral("tavlen-accessibility");
    // Qt keeps connections by name for the whole process, so this finds the one opened by an
    // earlier call and saves asking for the address again. An unknown name gives an unconnected
    // object, and the code goes on.
    if (QDBusConnection existing(name); existing.isConnected())
        co_return existing;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply =
        co_await QDBusConnection::sessionBus().asyncCall(ask, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcAccessibleWalk) << "The accessibility bus did not answer";
        co_return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(reply.arguments().first().toString(), name);
    if (!bus.isConnected())
        co_return std::nullopt;
    co_return bus;
}

QCoro::Task<std::optional<QDBusMessage>> AccessibleWalk::call(const AccessibleRef& object,
                                                              const QString& interface, const QString& method,
                                                              const QVariantList& arguments) {
    if (expired())
        co_return std::nullopt;
    QDBusMessage message =
        QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
    message.setArguments(arguments);
    // At least 1 ms, because the deadline can pass after the check above. With 320 ms left the
    // call may take 320 ms; with 0 left it gets 1.
    const int budget = static_cast<int>(std::max<qint64>(1, m_deadline.remainingTime()));
    const QDBusMessage reply = co_await m_bus.asyncCall(message, budget);
    // A reply without arguments counts as a failure, which is why callers may use
    // arguments().first() on any message they get.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        co_return std::nullopt;
    co_return reply;
}

QCoro::Task<QList<AccessibleRef>> AccessibleWalk::children(const AccessibleRef& object) {
    const std::optional<QDBusMessage> reply =
        co_await call(object, accessibleInterface, QStringLiteral("GetChildren"));
    // A failed call and an object without children look the same to the caller.
    if (!reply)
        co_return {};
    co_return qdbus_cast<QList<AccessibleRef>>(reply->arguments().first());
}

QCoro::Task<std::uint64_t> AccessibleWalk::states(const AccessibleRef& object) {
    const std::optional<QDBusMessage> reply =
        co_await call(object, accessibleInterface, QStringLiteral("GetState"));
    // No bits set means not showing, so focusedBelow() passes over an object whose state could not
    // be read.
    if (!reply)
        co_return std::uint64_t{0};
    const QList<uint> words = qdbus_cast<QList<uint>>(reply->arguments().first());
    std::uint64_t bits = 0;
    // The state set arrives as 32-bit words, low word first. The words 0x02001000 and 0 give bits
    // 25 and 12: showing and focused. Stopping after two words keeps the shift below 64, where it
    // would be undefined.
    for (qsizetype i = 0; i < words.size() && i < 2; ++i)
        bits |= static_cast<std::uint64_t>(words.at(i)) << (32 * i);
    co_return bits;
}

QCoro::Task<std::optional<AccessibleRef>> AccessibleWalk::application(std::uint32_t processId) {
    const AccessibleRef registry{QStringLiteral("org.a11y.atspi.Registry"),
                                 QDBusObjectPath(QStringLiteral("/org/a11y/atspi/accessible/root"))};
    // The registry's children are the root objects of the applications on the bus.
    for (const AccessibleRef& application : co_await children(registry)) {
        if (expired())
            break;
        // Asked of the accessibility bus's own daemon through m_bus, since the connection names in
        // these references belong to that bus and not to the session bus.
        const QDBusMessage askPid =
            QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
            << application.service;
        const int budget = static_cast<int>(std::max<qint64>(1, m_deadline.remainingTime()));
        const QDBusMessage pid = co_await m_bus.asyncCall(askPid, budget);
        // An error or an empty reply converts to 0, which matches no ordinary process id, so the
        // search moves on to the next application.
        if (pid.arguments().value(0).toUInt() == processId)
            co_return application;
    }
    co_return std::nullopt;
}

// Depth first below a showing node; the deadline bounds the walk through a large tree.
QCoro::Task<std::optional<AccessibleRef>> AccessibleWalk::focusedBelow(AccessibleRef node, int depth) {
    // Only descendants are tested, not the starting node. The node is taken by value, so the
    // coroutine keeps its own copy while suspended.
    for (const AccessibleRef& child : co_await children(node)) {
        if (expired())
            break;
        const std::uint64_t childStates = co_await states(child);
        // Skips the whole subtree as well, which saves the calls for hidden parts of the window.
        if (!AccessibleState::has(childStates, AccessibleState::showing))
            continue;
        if (AccessibleState::has(childStates, AccessibleState::focused))
            co_return child;
        // The first call has depth 0 and looks at direct children; the last permitted one has
        // depth 64 and looks 65 levels below the start.
        if (depth < maximumDepth) {
            if (std::optional<AccessibleRef> found = co_await focusedBelow(child, depth + 1))
                co_return found;
        }
    }
    // Also the answer when time ran out, so none does not prove that nothing has the focus.
    co_return std::nullopt;
}
