#include "platform/ClipboardReadMonitor.h"

#include "platform/X11Connection.h"

#include <xcb/xcb.h>
#include <QCoreApplication>

ClipboardReadMonitor::ClipboardReadMonitor(QObject* parent) : QObject(parent) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return;
    // The clipboard at `clipboardAtom`, the text targets from `firstTextTarget` on.
    m_atoms = X11Atoms(x11->connection, {"CLIPBOARD", "UTF8_STRING", "STRING", "TEXT", "COMPOUND_TEXT",
                                         "text/plain", "text/plain;charset=utf-8"});
    QCoreApplication::instance()->installNativeEventFilter(this);
}

ClipboardReadMonitor::~ClipboardReadMonitor() {
    unfollow();
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

void ClipboardReadMonitor::watch(std::uint32_t window) {
    stop();
    m_watched = window;
}

void ClipboardReadMonitor::stop() {
    m_watched.reset();
    m_answer.reset();
    unfollow();
}

bool ClipboardReadMonitor::isAnsweredInOneWrite(qsizetype bytes) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return false;
    // An owner must go to pieces past the largest request of the core protocol, and may do so
    // sooner only with a server that takes no larger ones; half of it leaves room for a text
    // format that spells the text out longer than UTF-8 does.
    const qsizetype largestRequest = qsizetype(xcb_get_setup(x11->connection)->maximum_request_length) * 4;
    return bytes <= largestRequest / 2;
}

bool ClipboardReadMonitor::isTextTarget(std::uint32_t target) {
    for (std::size_t i = firstTextTarget; i < m_atoms.size(); ++i) {
        if (m_atoms[i] == target)
            return true;
    }
    return false;
}

bool ClipboardReadMonitor::isWatched(std::uint32_t window) const {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    return m_watched && x11 && x11->sameClient(window, *m_watched);
}

bool ClipboardReadMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t" || !m_watched)
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    switch (event->response_type & 0x7f) {
        case XCB_SELECTION_REQUEST: {
            const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
            const bool ours =
                request->selection == m_atoms[clipboardAtom] || request->selection == XCB_ATOM_PRIMARY;
            if (ours && isTextTarget(request->target) && isWatched(request->requestor)) {
                // Clients that name no property are answered in the target's (Qt does the same).
                onTextRequest(request->requestor,
                              request->property != XCB_ATOM_NONE ? request->property : request->target);
            }
            return false;
        }
        case XCB_PROPERTY_NOTIFY: {
            const auto* change = static_cast<const xcb_property_notify_event_t*>(message);
            onPropertyChange(change->window, change->atom, change->state == XCB_PROPERTY_DELETE);
            return false;
        }
        default:
            return false;
    }
}

void ClipboardReadMonitor::onTextRequest(std::uint32_t requestor, std::uint32_t property) {
    // Selected before Qt answers the request, on the same connection, so that the server reports
    // the answer's write and its deletion to us.
    follow(requestor);
    m_answer = Answer{requestor, property};
    // Told once Qt has answered, so that whatever a listener sends next reaches the server after
    // the answer.
    QMetaObject::invokeMethod(this, &ClipboardReadMonitor::textRequested, Qt::QueuedConnection);
}

void ClipboardReadMonitor::onPropertyChange(std::uint32_t window, std::uint32_t property, bool deleted) {
    if (!m_answer || window != m_answer->requestor || property != m_answer->property)
        return;
    // A deletion before our write is the requestor clearing the answer to its previous request.
    if (!deleted) {
        m_answer->written = true;
        return;
    }
    if (!m_answer->written)
        return;
    stop();
    QMetaObject::invokeMethod(this, &ClipboardReadMonitor::textTaken, Qt::QueuedConnection);
}

void ClipboardReadMonitor::follow(std::uint32_t requestor) {
    if (m_followed == requestor)
        return;
    unfollow();
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return;
    const std::uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // A requestor that is gone by now is no fault of ours: its error is dropped unseen.
    xcb_discard_reply(x11->connection, xcb_change_window_attributes_checked(x11->connection, requestor,
                                                                            XCB_CW_EVENT_MASK, &events)
                                           .sequence);
    m_followed = requestor;
}

void ClipboardReadMonitor::unfollow() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!m_followed || !x11)
        return;
    const std::uint32_t none = XCB_EVENT_MASK_NO_EVENT;
    xcb_discard_reply(
        x11->connection,
        xcb_change_window_attributes_checked(x11->connection, m_followed, XCB_CW_EVENT_MASK, &none).sequence);
    xcb_flush(x11->connection);
    m_followed = 0;
}
