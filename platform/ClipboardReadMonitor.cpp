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
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

bool ClipboardReadMonitor::sameClient(std::uint32_t window, std::uint32_t otherWindow) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return false;
    // A client's resource ids share the bits outside the server's per-client id mask.
    const std::uint32_t clientBits = ~xcb_get_setup(x11->connection)->resource_id_mask;
    return (window & clientBits) == (otherWindow & clientBits);
}

bool ClipboardReadMonitor::isTextTarget(std::uint32_t target) {
    for (std::size_t i = firstTextTarget; i < m_atoms.size(); ++i) {
        if (m_atoms[i] == target)
            return true;
    }
    return false;
}

bool ClipboardReadMonitor::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7f) != XCB_SELECTION_REQUEST)
        return false;
    const auto* request = static_cast<const xcb_selection_request_event_t*>(message);
    if (request->selection == m_atoms[clipboardAtom] && isTextTarget(request->target)) {
        // Told once Qt has answered the request, so that whatever a listener sends next reaches
        // the server after the answer.
        const std::uint32_t requestor = request->requestor;
        QMetaObject::invokeMethod(
            this, [this, requestor] { emit textRequested(requestor); }, Qt::QueuedConnection);
    }
    return false;
}
