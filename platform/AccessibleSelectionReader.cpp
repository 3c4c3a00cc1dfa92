/*
 * Finds the focused object of one process and asks it for its selected text. The steps run
 * strictly in turn: connect to the bus, find the application, find the focus below it, read the
 * text. A step without a result ends the read with none.
 */
#include "platform/AccessibleSelectionReader.h"

#include "platform/AccessibleWalk.h"

namespace {

const QString textInterface = QStringLiteral("org.a11y.atspi.Text");

// Both references must stay valid across every suspension; they do because readSelection() keeps
// the objects in its own frame while it awaits this task.
QCoro::Task<std::optional<QString>> selectedText(AccessibleWalk& walk, const AccessibleRef& object) {
    const std::optional<QDBusMessage> count =
        co_await walk.call(object, textInterface, QStringLiteral("GetNSelections"));
    if (!count)
        co_return std::nullopt;
    // An empty string means that the object answered and has no selection, which callers can tell
    // apart from none.
    if (count->arguments().first().toInt() <= 0)
        co_return QString();
    // Named argument lists: g++ 12 miscompiles braced lists inside co_await expressions.
    const QVariantList firstSelection{0};
    const std::optional<QDBusMessage> range =
        co_await walk.call(object, textInterface, QStringLiteral("GetSelection"), firstSelection);
    if (!range || range->arguments().size() < 2)
        co_return std::nullopt;
    // The offsets go back unchanged as start and exclusive end: 3 and 8 fetch the five characters
    // 3 to 7. Further selections are ignored.
    const QVariantList bounds{range->arguments().at(0), range->arguments().at(1)};
    const std::optional<QDBusMessage> text =
        co_await walk.call(object, textInterface, QStringLiteral("GetText"), bounds);
    if (!text)
        co_return std::nullopt;
    co_return text->arguments().first().toString();
}

}  // namespace

QCoro::Task<std::optional<QString>> AccessibleSelectionReader::readSelection(
    std::uint32_t processId, std::chrono::milliseconds timeout) {
    const std::optional<QDBusConnection> bus = co_await AccessibleWalk::connectToBus(timeout);
    if (!bus)
        co_return std::nullopt;
    // The walk's clock starts here, so time spent connecting is not taken from it.
    AccessibleWalk walk(*bus, timeout);
    const std::optional<AccessibleRef> application = co_await walk.application(processId);
    if (!application)
        co_return std::nullopt;
    const std::optional<AccessibleRef> focused = co_await walk.focusedBelow(*application);
    if (!focused)
        co_return std::nullopt;
    co_return co_await selectedText(walk, *focused);
}
