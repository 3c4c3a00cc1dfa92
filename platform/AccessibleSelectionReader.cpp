#include "platform/AccessibleSelectionReader.h"

#include <QCoro/QCoroDBusPendingCall>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QLoggingCategory>

Q_LOGGING_CATEGORY(lcAccessibleSelection, "tavlen.platform.accessibility")

namespace {

// An object on the accessibility bus: the connection that serves it and its path.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};

QDBusArgument& operator<<(QDBusArgument& argument, const AccessibleRef& ref) {
    argument.beginStructure();
    argument << ref.service << ref.path;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, AccessibleRef& ref) {
    argument.beginStructure();
    argument >> ref.service >> ref.path;
    argument.endStructure();
    return argument;
}

}  // namespace

Q_DECLARE_METATYPE(AccessibleRef)

namespace {

const QString accessibleInterface = QStringLiteral("org.a11y.atspi.Accessible");
const QString textInterface = QStringLiteral("org.a11y.atspi.Text");
const QString rootPath = QStringLiteral("/org/a11y/atspi/accessible/root");

// Bits of the state set (AT-SPI's state numbering).
constexpr int focusedState = 12;
constexpr int showingState = 25;
constexpr int maximumDepth = 64;

class Walk {
public:
    Walk(QDBusConnection bus, std::chrono::milliseconds timeout)
        : m_bus(std::move(bus)), m_deadline(timeout) {}

    bool expired() const { return m_deadline.hasExpired(); }

    // One method call, bounded by what is left of the budget; none on any error or time-out.
    QCoro::Task<std::optional<QDBusMessage>> call(const AccessibleRef& object, const QString& interface,
                                                  const QString& method, const QVariantList& arguments = {}) {
        if (expired())
            co_return std::nullopt;
        QDBusMessage message =
            QDBusMessage::createMethodCall(object.service, object.path.path(), interface, method);
        message.setArguments(arguments);
        const int budget = static_cast<int>(std::max<qint64>(1, m_deadline.remainingTime()));
        const QDBusMessage reply = co_await m_bus.asyncCall(message, budget);
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
            co_return std::nullopt;
        co_return reply;
    }

    QCoro::Task<QList<AccessibleRef>> children(const AccessibleRef& object) {
        const std::optional<QDBusMessage> reply =
            co_await call(object, accessibleInterface, QStringLiteral("GetChildren"));
        if (!reply)
            co_return {};
        co_return qdbus_cast<QList<AccessibleRef>>(reply->arguments().first());
    }

    QCoro::Task<std::uint64_t> states(const AccessibleRef& object) {
        const std::optional<QDBusMessage> reply =
            co_await call(object, accessibleInterface, QStringLiteral("GetState"));
        if (!reply)
            co_return std::uint64_t{0};
        const QList<uint> words = qdbus_cast<QList<uint>>(reply->arguments().first());
        std::uint64_t bits = 0;
        for (qsizetype i = 0; i < words.size() && i < 2; ++i)
            bits |= static_cast<std::uint64_t>(words.at(i)) << (32 * i);
        co_return bits;
    }

    // Depth first below a visible node; the deadline bounds the walk through a large tree.
    QCoro::Task<std::optional<AccessibleRef>> focusedBelow(AccessibleRef node, int depth) {
        for (const AccessibleRef& child : co_await children(node)) {
            if (expired())
                break;
            const std::uint64_t childStates = co_await states(child);
            if (!(childStates & (std::uint64_t{1} << showingState)))
                continue;
            if (childStates & (std::uint64_t{1} << focusedState))
                co_return child;
            if (depth < maximumDepth) {
                if (std::optional<AccessibleRef> found = co_await focusedBelow(child, depth + 1))
                    co_return found;
            }
        }
        co_return std::nullopt;
    }

    QCoro::Task<std::optional<QString>> selectedText(const AccessibleRef& object) {
        const std::optional<QDBusMessage> count =
            co_await call(object, textInterface, QStringLiteral("GetNSelections"));
        if (!count)
            co_return std::nullopt;
        if (count->arguments().first().toInt() <= 0)
            co_return QString();
        // Named argument lists: g++ 12 miscompiles braced lists inside co_await expressions.
        const QVariantList firstSelection{0};
        const std::optional<QDBusMessage> range =
            co_await call(object, textInterface, QStringLiteral("GetSelection"), firstSelection);
        if (!range || range->arguments().size() < 2)
            co_return std::nullopt;
        const QVariantList bounds{range->arguments().at(0), range->arguments().at(1)};
        const std::optional<QDBusMessage> text =
            co_await call(object, textInterface, QStringLiteral("GetText"), bounds);
        if (!text)
            co_return std::nullopt;
        co_return text->arguments().first().toString();
    }

private:
    QDBusConnection m_bus;
    QDeadlineTimer m_deadline;
};

// The accessibility bus is a bus of its own; the session bus tells its address.
QCoro::Task<std::optional<QDBusConnection>> accessibilityBus(std::chrono::milliseconds timeout) {
    static const QString name = QStringLiteral("tavlen-accessibility");
    if (QDBusConnection existing(name); existing.isConnected())
        co_return existing;
    const QDBusMessage ask =
        QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                       QStringLiteral("org.a11y.Bus"), QStringLiteral("GetAddress"));
    const QDBusMessage reply =
        co_await QDBusConnection::sessionBus().asyncCall(ask, static_cast<int>(timeout.count()));
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
        qCWarning(lcAccessibleSelection) << "The accessibility bus did not answer";
        co_return std::nullopt;
    }
    QDBusConnection bus = QDBusConnection::connectToBus(reply.arguments().first().toString(), name);
    if (!bus.isConnected())
        co_return std::nullopt;
    co_return bus;
}

}  // namespace

QCoro::Task<std::optional<QString>> AccessibleSelectionReader::readSelection(
    std::uint32_t processId, std::chrono::milliseconds timeout) {
    static const bool registered = [] {
        qDBusRegisterMetaType<AccessibleRef>();
        qDBusRegisterMetaType<QList<AccessibleRef>>();
        return true;
    }();
    Q_UNUSED(registered);
    const std::optional<QDBusConnection> bus = co_await accessibilityBus(timeout);
    if (!bus)
        co_return std::nullopt;
    Walk walk(*bus, timeout);
    const AccessibleRef registry{QStringLiteral("org.a11y.atspi.Registry"), QDBusObjectPath(rootPath)};
    for (const AccessibleRef& application : co_await walk.children(registry)) {
        if (walk.expired())
            break;
        const QDBusMessage askPid =
            QDBusMessage::createMethodCall(
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
                QStringLiteral("org.freedesktop.DBus"), QStringLiteral("GetConnectionUnixProcessID"))
            << application.service;
        const QDBusMessage pid = co_await bus->asyncCall(askPid, static_cast<int>(timeout.count()));
        if (pid.arguments().value(0).toUInt() != processId)
            continue;
        const std::optional<AccessibleRef> focused = co_await walk.focusedBelow(application, 0);
        if (!focused)
            co_return std::nullopt;
        co_return co_await walk.selectedText(*focused);
    }
    co_return std::nullopt;
}
