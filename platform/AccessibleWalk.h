#pragma once

#include <QCoro/QCoroTask>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDeadlineTimer>
#include <QMetaType>
#include <QString>
#include <QVariantList>
#include <chrono>
#include <cstdint>
#include <optional>

// An object on the accessibility bus (the AT-SPI protocol, spoken over QtDBus): the connection
// that serves it and its path.
struct AccessibleRef {
    QString service;
    QDBusObjectPath path;
};
Q_DECLARE_METATYPE(AccessibleRef)

// Bits of an object's state set, in AT-SPI's numbering.
namespace AccessibleState {
inline constexpr int busy = 3;
inline constexpr int checked = 4;
inline constexpr int enabled = 8;
inline constexpr int focused = 12;
inline constexpr int selected = 23;
inline constexpr int showing = 25;

inline bool has(std::uint64_t states, int bit) {
    return (states & (std::uint64_t{1} << bit)) != 0;
}
}  // namespace AccessibleState

// A walk through other applications' accessibility trees. Every call is asynchronous and bounded
// by what is left of the walk's time budget, so a slow or stuck application never holds the
// caller; a call that fails or runs out of time answers as if the object had nothing to say.
class AccessibleWalk {
public:
    static const QString accessibleInterface;

    AccessibleWalk(QDBusConnection bus, std::chrono::milliseconds budget);

    // The accessibility bus is a bus of its own; the session bus tells its address.
    static QCoro::Task<std::optional<QDBusConnection>> connectToBus(std::chrono::milliseconds timeout);

    bool expired() const { return m_deadline.hasExpired(); }
    const QDBusConnection& bus() const { return m_bus; }

    // One method call; none on any error or time-out.
    QCoro::Task<std::optional<QDBusMessage>> call(const AccessibleRef& object, const QString& interface,
                                                  const QString& method, const QVariantList& arguments = {});
    QCoro::Task<QList<AccessibleRef>> children(const AccessibleRef& object);
    QCoro::Task<std::uint64_t> states(const AccessibleRef& object);
    // The root object of the application run by this process, if it is on the bus.
    QCoro::Task<std::optional<AccessibleRef>> application(std::uint32_t processId);
    // The showing object below `node` that has the keyboard focus, depth first.
    QCoro::Task<std::optional<AccessibleRef>> focusedBelow(AccessibleRef node, int depth = 0);

private:
    QDBusConnection m_bus;
    QDeadlineTimer m_deadline;
};
