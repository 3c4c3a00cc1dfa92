/*
 * Reads a selection by asking its owner to convert it into a property of a hidden window, then
 * taking that property. read() sends the request and suspends; nativeEventFilter() sees the
 * answer, sets a flag and emits a signal, which wakes waitFor(). A small answer is taken in one
 * go, a large one piece by piece until an empty piece. targets() is a read() of the TARGETS list
 * followed by a lookup of the names. The request state lives in members, so a second read() must
 * not start before the first has ended.
 */
#include "platform/ClipboardReader.h"

#include "platform/SignalWait.h"
#include "platform/X11Connection.h"
#include "platform/X11Selection.h"

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <xcb/xcb.h>

#include <cstdlib>
#include <memory>

namespace {

// Rounded up, so that 0.3 ms left counts as 1 ms and not as 0, which would end the wait before the
// deadline.
std::chrono::milliseconds remainingOf(const QDeadlineTimer& deadline) {
    return std::chrono::ceil<std::chrono::milliseconds>(deadline.remainingTimeAsDuration());
}

}  // namespace

// The window selects property changes, without which the pieces of a large answer would go
// unnoticed.
ClipboardReader::ClipboardReader(QClipboard::Mode selection, QObject* parent)
    : QObject(parent), m_window(XCB_EVENT_MASK_PROPERTY_CHANGE) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return;
    // In the order of `Atom`.
    m_atoms = X11Atoms(x11->connection,
                       {X11Selection::atomName(selection), "TARGETS", "INCR", "TAVLEN_CLIPBOARD_READ"});
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ClipboardReader::~ClipboardReader() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

std::uint32_t ClipboardReader::owner() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    return isAvailable() && x11 ? x11->selectionOwner(m_atoms[selectionAtom]) : std::uint32_t{XCB_NONE};
}

QCoro::Task<std::optional<QList<ClipboardReader::Target>>> ClipboardReader::targets(
    std::chrono::milliseconds timeout) {
    // The limit of 64 KiB leaves room for 16384 targets of 4 bytes each.
    const Answer answer = co_await read(m_atoms[targetsAtom], timeout, 64 * 1024);
    if (answer.status == Answer::Status::timedOut)
        co_return std::nullopt;
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    QList<Target> offered;
    // A refused and a too large list both end up as an empty list; only a timeout gives none.
    if (answer.status != Answer::Status::read || !x11)
        co_return offered;
    // All names are asked for at once: one round trip to the server, not one per target.
    const auto* atoms = reinterpret_cast<const std::uint32_t*>(answer.bytes.constData());
    // A trailing partial atom is dropped: 14 bytes give 3 targets.
    const qsizetype count = answer.bytes.size() / qsizetype(sizeof(std::uint32_t));
    QList<xcb_get_atom_name_cookie_t> cookies;
    for (qsizetype i = 0; i < count; ++i)
        cookies << xcb_get_atom_name(x11->connection, atoms[i]);
    for (qsizetype i = 0; i < count; ++i) {
        const std::unique_ptr<xcb_get_atom_name_reply_t, decltype(&std::free)> name(
            xcb_get_atom_name_reply(x11->connection, cookies[i], nullptr), &std::free);
        // An atom whose name cannot be fetched is left out, so the list may be shorter than the
        // owner's.
        if (name) {
            offered.append({atoms[i], QString::fromLatin1(xcb_get_atom_name_name(name.get()),
                                                          xcb_get_atom_name_name_length(name.get()))});
        }
    }
    co_return offered;
}

QCoro::Task<ClipboardReader::Answer> ClipboardReader::read(std::uint32_t target,
                                                           std::chrono::milliseconds timeout,
                                                           qsizetype byteLimit) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!m_window.id() || !x11)
        co_return Answer{};
    // Removes what an earlier read that timed out or gave up may have left, so that it is not
    // taken for this answer.
    xcb_delete_property(x11->connection, m_window.id(), m_atoms[propertyAtom]);
    xcb_convert_selection(x11->connection, m_window.id(), m_atoms[selectionAtom], target,
                          m_atoms[propertyAtom], XCB_CURRENT_TIME);
    xcb_flush(x11->connection);
    // Setting these after the flush loses nothing: the events reach the filter through the event
    // loop, which runs again only once this coroutine suspends.
    m_requested = target;
    m_answered = false;
    m_propertyWritten = false;
    const bool answered = co_await waitFor(&ClipboardReader::selectionNotified, m_answered, timeout);
    // With no request in flight the filter ignores a late SelectionNotify, since its target no
    // longer matches.
    m_requested = 0;
    if (!answered)
        co_return Answer{Answer::Status::timedOut, {}};
    if (!m_propertyWritten)
        co_return Answer{};
    Property first = takeProperty();
    // Any type but INCR means that the property holds the whole answer. No type means that it does
    // not exist, which counts as refused.
    if (first.type != m_atoms[incrAtom]) {
        if (first.type == XCB_ATOM_NONE)
            co_return Answer{};
        if (first.bytes.size() > byteLimit)
            co_return Answer{Answer::Status::tooLarge, {}};
        co_return Answer{Answer::Status::read, std::move(first.bytes), first.type, first.format};
    }
    // Taking the INCR property asked for the first piece; each piece taken asks for the next, and
    // an empty one ends the answer.
    // The pieces carry the answer's real type.
    Answer whole{Answer::Status::read, {}, XCB_ATOM_NONE, 8};
    while (true) {
        // Cleared before each wait, because the write of the INCR property or of the previous
        // piece has set it already.
        m_pieceWritten = false;
        if (!co_await waitFor(&ClipboardReader::pieceArrived, m_pieceWritten, timeout))
            co_return Answer{Answer::Status::timedOut, {}};
        Property piece = takeProperty();
        if (piece.type == XCB_ATOM_NONE)
            continue;  // a notice of an earlier write, already taken
        // Checked before appending, so the buffer never grows past the limit: with a limit of 100,
        // pieces of 60 and 50 bytes give tooLarge at the second.
        if (whole.bytes.size() + piece.bytes.size() > byteLimit)
            co_return Answer{Answer::Status::tooLarge, {}};
        whole.type = piece.type;
        whole.format = piece.format;
        if (piece.bytes.isEmpty())
            co_return whole;
        whole.bytes += piece.bytes;
    }
}

// Waits on the flag and not on the signal alone: a signal that came before the wait is not missed,
// and one that left the flag unset does not end it. `arrived` is a reference, so it must refer to
// something that outlives the wait, as the members passed here do.
QCoro::Task<bool> ClipboardReader::waitFor(void (ClipboardReader::*signal)(), const bool& arrived,
                                           std::chrono::milliseconds timeout) {
    const QDeadlineTimer deadline(timeout);
    while (!arrived) {
        // Returns the flag and not false, since it may have been set just as the time ran out.
        if (deadline.hasExpired() || !co_await tavlen::SignalWait(this, signal, remainingOf(deadline)))
            co_return arrived;
    }
    co_return true;
}

ClipboardReader::Property ClipboardReader::takeProperty() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return {};
    // The whole value at once, deleted as it is read: the deletion is what asks an owner sending
    // in pieces for the next one.
    const X11Connection::PropertyReply reply = x11->readProperty(m_window.id(), m_atoms[propertyAtom], true);
    if (!reply)
        return {};
    return {reply->type, reply->format,
            QByteArray(static_cast<const char*>(xcb_get_property_value(reply.get())),
                       xcb_get_property_value_length(reply.get()))};
}

// Only records what happened and wakes the waiting coroutine. Each path returns false, so Qt and
// other filters still see the event.
bool ClipboardReader::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_window.id())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
        case XCB_SELECTION_NOTIFY: {
            const auto* notify = static_cast<const xcb_selection_notify_event_t*>(message);
            if (notify->requestor != m_window.id() || notify->selection != m_atoms[selectionAtom] ||
                notify->target != m_requested)
                return false;
            // The flags are set before the signal, because waitFor() looks at them when it wakes.
            m_answered = true;
            m_propertyWritten = notify->property != XCB_ATOM_NONE;
            emit selectionNotified();
            return false;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* notify = static_cast<const xcb_property_notify_event_t*>(message);
            // Our own deletions of the property are reported here too; only a new value means that
            // a piece has come.
            if (notify->window != m_window.id() || notify->atom != m_atoms[propertyAtom] ||
                notify->state != XCB_PROPERTY_NEW_VALUE)
                return false;
            m_pieceWritten = true;
            emit pieceArrived();
            return false;
        }
        default:
            return false;
    }
}
