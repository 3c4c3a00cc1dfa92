/*
 * Owns a selection through a hidden window and answers other clients' requests for it from a list
 * of ready-made answers. serve() claims the selection and stores the list; from then on
 * nativeEventFilter() drives everything. A request goes through answer() to write() or
 * writeMultiple(), which put the data in the requestor's property before the requestor is told.
 * Data too large for one write becomes a transfer, which sendNextPiece() advances each time the
 * requestor deletes a piece. m_served is empty whenever there is nothing to serve, and requests
 * are then refused.
 */
#include "platform/ClipboardServer.h"

#include "platform/X11Selection.h"

#include <QCoreApplication>

#include <xcb/xcb.h>

#include <algorithm>

ClipboardServer::ClipboardServer(QClipboard::Mode selection, QObject* parent)
    : QObject(parent), m_selection(selection) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return;
    // In the order of `Atom`.
    m_atoms = X11Atoms(x11->connection,
                       {X11Selection::atomName(selection), "TARGETS", "TIMESTAMP", "MULTIPLE", "INCR"});
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ClipboardServer::~ClipboardServer() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

// Replaces the whole list of answers. On failure nothing is served, not even the previous content.
bool ClipboardServer::serve(QList<ClipboardAnswer> answers) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!m_window.id() || !x11)
        return false;
    m_transfers.clear();
    setOwner(m_window.id());
    // Claiming a selection brings no reply, and the server silently ignores a claim with an
    // outdated time, so the owner is asked for to learn whether it worked.
    if (x11->selectionOwner(m_atoms[selectionAtom]) != m_window.id()) {
        m_served.reset();
        return false;
    }
    m_served = std::move(answers);
    return true;
}

// Leaves the transfers alone: sendNextPiece() works from the transfer's own answer and not from
// m_served, so a requestor halfway through still gets the rest.
bool ClipboardServer::clear() {
    if (!m_window.id())
        return false;
    setOwner(XCB_NONE);
    m_served.reset();
    return true;
}

// Callers check m_window.id() first, as the connection is used here without a test. The time is
// kept in m_since, both as the reply to TIMESTAMP and as the limit below which answer() refuses
// requests.
void ClipboardServer::setOwner(std::uint32_t owner) {
    xcb_connection_t* connection = X11Connection::fromQt()->connection;
    // A time the server has seen: one older than the last owner's claim would be ignored.
    m_since = X11Connection::bringQtTimeUpToDate();
    xcb_set_selection_owner(connection, owner, m_atoms[selectionAtom], m_since);
    xcb_flush(connection);
}

bool ClipboardServer::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_window.id())
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST: {
            const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
            if (request->owner != m_window.id() || request->selection != m_atoms[selectionAtom])
                return false;
            answer(*request);
            // Handled in full, refusals included, so Qt must not answer it a second time.
            return true;
        }
        case XCB_SELECTION_CLEAR: {
            const auto* clear = static_cast<const xcb_selection_clear_event_t*>(message);
            if (clear->owner != m_window.id() || clear->selection != m_atoms[selectionAtom])
                return false;
            // Another client has taken the selection, or clear() has given it up; in the second
            // case the list is empty already.
            m_served.reset();
            return true;
        }
        case XCB_PROPERTY_NOTIFY: {
            // A requestor taking a piece off its property asks for the next.
            const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
            // Deletions on properties without a transfer come through here as well;
            // sendNextPiece() finds no match and ignores them.
            if (change->state == XCB_PROPERTY_DELETE)
                sendNextPiece(change->window, change->atom);
            return false;
        }
        default:
            return false;
    }
}

void ClipboardServer::answer(const xcb_selection_request_event_t& request) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return;
    // Clients that name no property are answered in the target's.
    const std::uint32_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    // A request from before we took the selection asks for what was there then.
    const bool current = m_served && (request.time == XCB_CURRENT_TIME || request.time >= m_since);
    const bool answered = current && (request.target == m_atoms[multipleAtom]
                                          ? writeMultiple(request.requestor, property)
                                          : write(request.requestor, request.target, property));
    // Sent after the data, since this notice tells the requestor that the property is ready to
    // read. Naming no property is the refusal.
    x11->answerSelectionRequest(request, answered ? property : std::uint32_t{XCB_ATOM_NONE});
}

// Writes one target to the requestor's property and returns false, with nothing written, when the
// target is not offered. Needs m_served to be set, which answer() has checked.
bool ClipboardServer::write(std::uint32_t requestor, std::uint32_t target, std::uint32_t property) {
    xcb_connection_t* connection = X11Connection::fromQt()->connection;
    if (target == m_atoms[targetsAtom]) {
        // These three are answered by the server itself, so they are listed although m_served does
        // not hold them.
        QList<std::uint32_t> targets{m_atoms[targetsAtom], m_atoms[timestampAtom], m_atoms[multipleAtom]};
        for (const ClipboardAnswer& answer : *m_served)
            targets << answer.target;
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_ATOM, 32,
                            std::uint32_t(targets.size()), targets.constData());
        return true;
    }
    if (target == m_atoms[timestampAtom]) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, XCB_ATOM_INTEGER, 32, 1,
                            &m_since);
        return true;
    }
    const auto found = std::find_if(m_served->cbegin(), m_served->cend(),
                                    [&](const ClipboardAnswer& answer) { return answer.target == target; });
    if (found == m_served->cend())
        return false;
    // The request counts units, not bytes: 40 bytes in format 32 have a unit of 4 and are sent as
    // 10.
    const qsizetype unit = found->format / 8;
    if (found->bytes.size() <= largestWrite()) {
        xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, found->type,
                            found->format, std::uint32_t(found->bytes.size() / unit),
                            found->bytes.constData());
        return true;
    }
    // The requestor's deletion of each piece is what asks for the next.
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // Selected before the INCR property is written, so that even its deletion, which asks for the
    // first piece, is reported.
    xcb_change_window_attributes(connection, requestor, XCB_CW_EVENT_MASK, &events);
    // The INCR property carries the size in bytes, a hint for the requestor; no data goes out
    // until it deletes the property.
    const auto size = std::uint32_t(found->bytes.size());
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, requestor, property, m_atoms[incrAtom], 32, 1,
                        &size);
    m_transfers.append({requestor, property, *found});
    return true;
}

// The property holds pairs of atoms, a target and the property to put it in. Each pair is written
// on its own, so one failure does not stop the others, and the result is success even if every
// pair failed.
bool ClipboardServer::writeMultiple(std::uint32_t requestor, std::uint32_t property) {
    const X11Connection x11 = *X11Connection::fromQt();
    const X11Connection::PropertyReply pairs = x11.readProperty(requestor, property);
    if (!pairs || pairs->format != 32 || xcb_get_property_value_length(pairs.get()) < 8)
        return false;
    const auto* atoms = static_cast<const std::uint32_t*>(xcb_get_property_value(pairs.get()));
    // A pair takes 8 bytes, and an incomplete one at the end is dropped: 20 bytes give 2 pairs, 4
    // atoms.
    QList<std::uint32_t> written(atoms, atoms + xcb_get_property_value_length(pairs.get()) / 8 * 2);
    for (qsizetype pair = 0; pair < written.size(); pair += 2) {
        const std::uint32_t target = written[pair];
        std::uint32_t& pairProperty = written[pair + 1];
        // MULTIPLE within MULTIPLE has no meaning.
        if (pairProperty == XCB_ATOM_NONE || target == m_atoms[multipleAtom] ||
            !write(requestor, target, pairProperty))
            pairProperty = XCB_ATOM_NONE;
    }
    // Writing the list back tells the requestor which pairs failed: their property is now none.
    xcb_change_property(x11.connection, XCB_PROP_MODE_REPLACE, requestor, property, pairs->type, 32,
                        std::uint32_t(written.size()), written.constData());
    return true;
}

// Requestor and property together identify a transfer, so one client can take several targets at
// once, each through its own property.
void ClipboardServer::sendNextPiece(std::uint32_t requestor, std::uint32_t property) {
    const auto transfer =
        std::find_if(m_transfers.begin(), m_transfers.end(), [&](const Transfer& candidate) {
            return candidate.requestor == requestor && candidate.property == property;
        });
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (transfer == m_transfers.end() || !x11)
        return;
    const ClipboardAnswer& answer = transfer->answer;
    const qsizetype unit = answer.format / 8;
    // Whole units in every piece; the empty one after the last ends the transfer.
    const qsizetype piece = std::min(answer.bytes.size() - transfer->sent, largestWrite() / unit * unit);
    // With 600000 bytes in format 8 and a largest write of 261116, the pieces are 261116, 261116,
    // 77768 and 0 bytes.
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, requestor, property, answer.type,
                        answer.format, std::uint32_t(piece / unit),
                        answer.bytes.constData() + transfer->sent);
    xcb_flush(x11->connection);
    // The empty piece has just gone out, so the transfer is over. Dropping it any earlier would
    // leave the requestor waiting for the end.
    if (piece == 0)
        m_transfers.erase(transfer);
    else
        transfer->sent += piece;
}

// The server gives its limit in 4-byte units: 65535 units are 262140 bytes, which leaves 261116
// for data. write() uses this to choose between one write and a transfer, sendNextPiece() to size
// the pieces.
qsizetype ClipboardServer::largestWrite() const {
    xcb_connection_t* connection = X11Connection::fromQt()->connection;
    // The largest request the server takes, big requests included, less room for the request's
    // own fields.
    return qsizetype(xcb_get_maximum_request_length(connection)) * 4 - 1024;
}
