/*
 * Turns the asynchronous exchange with a clipboard manager into one blocking call. It first rules
 * out the cases with nothing to hand over or nobody to take it, then writes the list of targets to
 * the server's window, sends the request and spins a local event loop. An event filter that lives
 * as long as the call picks out the matching answer and ends the loop; a timer ends it otherwise.
 */
#include "platform/ClipboardHandOver.h"

#include "platform/ClipboardServer.h"
#include "platform/X11Connection.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include <xcb/xcb.h>

#include <cstdint>
#include <optional>

namespace {

// The manager's answer to the request of one window.
class ManagerAnswer : public QAbstractNativeEventFilter {
public:
    ManagerAnswer(std::uint32_t window, std::uint32_t managerSelection, QEventLoop& loop)
        : m_window(window), m_managerSelection(managerSelection), m_loop(loop) {
        QCoreApplication::instance()->installNativeEventFilter(this);
    }
    ~ManagerAnswer() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    // Whether the manager took the content; none while it has not answered.
    std::optional<bool> taken() const { return m_taken; }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        // The top bit marks an event sent by another client, as a selection owner's answer is: 31
        // (SelectionNotify) arrives as 159, and 159 & 0x7f is 31 again.
        if (eventType != "xcb_generic_event_t" ||
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) != XCB_SELECTION_NOTIFY)
            return false;
        const auto* notify = static_cast<const xcb_selection_notify_event_t*>(message);
        if (notify->requestor != m_window || notify->selection != m_managerSelection)
            return false;
        // The property asked for names success; none, refusal.
        m_taken = notify->property != XCB_ATOM_NONE;
        // m_taken is set before the loop ends, so an empty m_taken after exec() can only mean that
        // the timer ended it.
        m_loop.quit();
        return true;
    }

private:
    std::uint32_t m_window;
    std::uint32_t m_managerSelection;
    QEventLoop& m_loop;
    std::optional<bool> m_taken;
};

}  // namespace

ClipboardHandOver handOverToClipboardManager(const ClipboardServer& server,
                                             std::chrono::milliseconds timeout) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11 || !server.served() || server.selection() != QClipboard::Clipboard)
        return ClipboardHandOver::notHeld;
    // These index the atoms below, so both lists must keep the same order.
    enum : std::size_t { managerAtom, saveTargetsAtom, targetsPropertyAtom };
    X11Atoms atoms(x11->connection, {"CLIPBOARD_MANAGER", "SAVE_TARGETS", "_TAVLEN_SAVE_TARGETS"});
    if (x11->selectionOwner(atoms[managerAtom]) == XCB_NONE)
        return ClipboardHandOver::noManager;

    // Only the content's own targets are listed, not those the server adds itself, such as TARGETS
    // or TIMESTAMP.
    QList<std::uint32_t> targets;
    for (const ClipboardAnswer& answer : *server.served())
        targets << answer.target;
    xcb_change_property(x11->connection, XCB_PROP_MODE_REPLACE, server.window(), atoms[targetsPropertyAtom],
                        XCB_ATOM_ATOM, 32, std::uint32_t(targets.size()), targets.constData());
    QEventLoop loop;
    // Installed before the request goes out, so that the answer cannot slip past. Declared after
    // the loop it refers to, so it is destroyed first.
    const ManagerAnswer answer(server.window(), atoms[managerAtom], loop);
    xcb_convert_selection(x11->connection, server.window(), atoms[managerAtom], atoms[saveTargetsAtom],
                          atoms[targetsPropertyAtom], X11Connection::bringQtTimeUpToDate());
    xcb_flush(x11->connection);
    // The loop is the timer's context object, so a timer still pending when the answer comes first
    // dies with the loop.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    if (!answer.taken())
        return ClipboardHandOver::timedOut;
    return *answer.taken() ? ClipboardHandOver::taken : ClipboardHandOver::refused;
}
