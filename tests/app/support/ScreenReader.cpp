/*
 * Reads what another process exposes to assistive technology, over the accessibility bus. Both
 * public queries connect, find the application by its process id and walk its tree depth first,
 * one looking for the focused object and the other collecting what is showing. An object that is
 * not showing is skipped together with everything below it. Nothing is kept between queries, so
 * each sees the tree as it is during its own walk, and an unreachable bus or application gives an
 * empty result.
 */
#include "tests/app/support/ScreenReader.h"

#include <QCoro/QCoroTask>
#include <QDBusArgument>
#include <QDBusVariant>

#include "platform/AccessibleWalk.h"

namespace apptest {

namespace {

using namespace std::chrono_literals;

constexpr std::chrono::milliseconds budget = 10s;
// Bounds the recursion should a tree be very deep or loop back on itself. The root's children are
// at depth 0, so objects at depth 64 are still read but their children are not.
constexpr int maximumDepth = 64;

// A failed call gives an empty role, which matches none of the role names compared below.
QCoro::Task<QString> roleOf(AccessibleWalk& walk, const AccessibleRef& object) {
    const auto role =
        co_await walk.call(object, AccessibleWalk::accessibleInterface, QStringLiteral("GetRoleName"));
    co_return role ? role->arguments().first().toString() : QString();
}

// Asks for each property in a separate call, so the object may change in between. A failed name or
// extents call leaves that field at its default and the others are still read.
QCoro::Task<AccessibleObject> read(AccessibleWalk& walk, AccessibleRef object) {
    AccessibleObject result;
    const QVariantList nameProperty{AccessibleWalk::accessibleInterface, QStringLiteral("Name")};
    if (const auto name = co_await walk.call(object, QStringLiteral("org.freedesktop.DBus.Properties"),
                                             QStringLiteral("Get"), nameProperty)) {
        // Properties.Get wraps its value in a D-Bus variant, which has to be unwrapped before the
        // string can be read.
        result.name = name->arguments().first().value<QDBusVariant>().variant().toString();
    }
    result.role = co_await roleOf(walk, object);
    result.states = co_await walk.states(object);
    const QVariantList screenCoordinates{0u};
    if (const auto extents = co_await walk.call(object, QStringLiteral("org.a11y.atspi.Component"),
                                                QStringLiteral("GetExtents"), screenCoordinates)) {
        // The reply holds one structure of four integers, which must be read in this order between
        // the begin and end calls.
        const QDBusArgument box = extents->arguments().first().value<QDBusArgument>();
        int x = 0, y = 0, width = 0, height = 0;
        box.beginStructure();
        box >> x >> y >> width >> height;
        box.endStructure();
        result.extents = QRect(x, y, width, height);
    }
    co_return result;
}

// The walk can be made only once there is a bus, so it is built in the caller's variable, where it
// stays alive for the calls that follow. It may be set even when no application is found.
QCoro::Task<std::optional<AccessibleRef>> application(std::uint32_t processId,
                                                      std::optional<AccessibleWalk>& walk) {
    const std::optional<QDBusConnection> bus = co_await AccessibleWalk::connectToBus(budget);
    if (!bus)
        co_return std::nullopt;
    walk.emplace(*bus, budget);
    co_return co_await walk->application(processId);
}

// The deepest showing object that says it has the focus, as the focus goes through focus proxies
// both ways: a page whose focus goes to one of its buttons says it has the focus, and so does the
// unnamed viewport of a scroll area that has it. A list marks its current item focused whether or
// not the list has the focus, so a list's items never count.
QCoro::Task<std::optional<AccessibleObject>> focusedBelow(AccessibleWalk& walk, AccessibleRef node, int depth,
                                                          bool ancestorFocused) {
    for (const AccessibleRef& child : co_await walk.children(node)) {
        const std::uint64_t states = co_await walk.states(child);
        if (!AccessibleState::has(states, AccessibleState::showing))
            continue;
        const bool focused = AccessibleState::has(states, AccessibleState::focused);
        const QString role = co_await roleOf(walk, child);
        std::optional<AccessibleObject> found;
        // A list is not entered but can itself be the answer, since the check below still applies
        // to it.
        if (depth < maximumDepth && role != QLatin1String("list"))
            found = co_await focusedBelow(walk, child, depth + 1, ancestorFocused || focused);
        // The object itself counts only if nothing below it did: with a focused page holding a
        // focused button, the button is returned.
        if (!found && focused) {
            AccessibleObject object = co_await read(walk, child);
            // For a focused scroll area with a focused unnamed filler inside, the filler is passed
            // over and the scroll area is returned one level up. A filler with no focused ancestor
            // still counts.
            const bool viewport = ancestorFocused && role == QLatin1String("filler") && object.name.isEmpty();
            if (!viewport)
                found = object;
        }
        if (found)
            co_return found;
    }
    co_return std::nullopt;
}

// Empty both when the application cannot be found and when nothing in it has the focus.
QCoro::Task<std::optional<AccessibleObject>> readFocused(std::uint32_t processId) {
    std::optional<AccessibleWalk> walk;
    const std::optional<AccessibleRef> root = co_await application(processId, walk);
    if (!root)
        co_return std::nullopt;
    co_return co_await focusedBelow(*walk, *root, 0, false);
}

QCoro::Task<> collectShowing(AccessibleWalk& walk, AccessibleRef node, int depth,
                             QList<AccessibleObject>& found) {
    for (const AccessibleRef& child : co_await walk.children(node)) {
        AccessibleObject object = co_await read(walk, child);
        if (!object.has(AccessibleState::showing))
            continue;
        // Parents come before their children and siblings keep their order: a window, its panel,
        // the panel's buttons, then the next window.
        found.append(object);
        if (depth < maximumDepth)
            co_await collectShowing(walk, child, depth + 1, found);
    }
}

QCoro::Task<QList<AccessibleObject>> readShowing(std::uint32_t processId) {
    std::optional<AccessibleWalk> walk;
    const std::optional<AccessibleRef> root = co_await application(processId, walk);
    QList<AccessibleObject> found;
    if (root)
        co_await collectShowing(*walk, *root, 0, found);
    co_return found;
}

}  // namespace

bool AccessibleObject::has(int state) const {
    return AccessibleState::has(states, state);
}

std::string AccessibleObject::describe() const {
    QStringList flags;
    const std::pair<int, const char*> named[] = {
        {AccessibleState::focused, "focused"}, {AccessibleState::enabled, "enabled"},
        {AccessibleState::busy, "busy"},       {AccessibleState::selected, "selected"},
        {AccessibleState::checked, "checked"},
    };
    for (const auto& [bit, word] : named) {
        if (has(bit))
            flags << QString::fromLatin1(word);
    }
    // One call with three arguments fills the places in a single pass, so a name that itself
    // contains "%3" stays as it is. A result reads like: button 'Save' (focused, enabled).
    return QStringLiteral("%1 '%2' (%3)").arg(role, name, flags.join(QStringLiteral(", "))).toStdString();
}

std::optional<AccessibleObject> ScreenReader::focused() const {
    // waitFor runs an event loop until the coroutine ends, so other events of the test process are
    // handled meanwhile.
    return QCoro::waitFor(readFocused(static_cast<std::uint32_t>(processId_)));
}

QList<AccessibleObject> ScreenReader::showing() const {
    return QCoro::waitFor(readShowing(static_cast<std::uint32_t>(processId_)));
}

}  // namespace apptest
