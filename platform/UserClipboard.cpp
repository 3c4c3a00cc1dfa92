/*
 * Copies one X selection and puts it back, keeping a copy of CLIPBOARD ready before anyone asks.
 * XFixes notices reach nativeEventFilter(), which records the new holder in m_ownership. That
 * value labels all copies made ahead: copyAheadIfForeign() starts one under it, copyAhead() stores
 * the result if the label still fits, and take() hands it out on the same condition. hold() and
 * release() pause and resume this chain.
 */
#include "platform/UserClipboard.h"

#include "platform/ClipboardReader.h"
#include "platform/ClipboardServer.h"
#include "platform/SignalWait.h"
#include "platform/X11Connection.h"
#include "platform/X11Selection.h"

#include <QClipboard>
#include <QCoreApplication>
#include <QPointer>
#include <QTimer>

#include <xcb/xfixes.h>

UserClipboard::UserClipboard(QClipboard::Mode selection, QClipboard* clipboard,
                             std::chrono::milliseconds answerTimeout, QObject* parent)
    : QObject(parent),
      m_clipboard(clipboard),
      m_answerTimeout(answerTimeout),
      m_server(new ClipboardServer(selection, this)),
      m_reader(new ClipboardReader(selection, this)) {
    // For PRIMARY, m_aheadReader stays null and no event filter is installed, so take() finds
    // nothing stored and reads the selection at once.
    if (selection != QClipboard::Clipboard)
        return;
    m_aheadReader = std::make_shared<ClipboardReader>(selection);
    // Once the event loop runs: at start the X server is busy with the desktop's other clients,
    // and the answers this needs have come by then.
    QTimer::singleShot(0, this, [this] {
        followOwnership();
        copyAheadIfForeign();
    });
}

UserClipboard::~UserClipboard() {
    if (QCoreApplication* application = QCoreApplication::instance())
        application->removeNativeEventFilter(this);
}

void UserClipboard::followOwnership() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    const xcb_query_extension_reply_t* xfixes =
        x11 ? xcb_get_extension_data(x11->connection, &xcb_xfixes_id) : nullptr;
    if (!xfixes || !xfixes->present || !m_server->window())
        return;
    // The server assigns first_event at run time. The filter is installed after this, so it never
    // compares events with the initial 0.
    m_ownershipEvent = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    // Qt's connection has agreed on the extension's version already.
    X11Atoms atoms(x11->connection, {X11Selection::atomName(m_server->selection())});
    // An owner can also vanish without a successor, so the destruction of its window and the end
    // of its client are asked for besides a new claim.
    xcb_xfixes_select_selection_input(x11->connection, m_server->window(), atoms[0],
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                          XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
    xcb_flush(x11->connection);
    QCoreApplication::instance()->installNativeEventFilter(this);
}

bool UserClipboard::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t")
        return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    // The top bit marks an event sent by another client through SendEvent; the mask strips it
    // before the comparison.
    if ((event->response_type & 0x7f) != m_ownershipEvent)
        return false;
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->window != m_server->window())
        return false;
    // The timestamp tells apart two claims by the same window, as when an application copies twice
    // in a row.
    m_ownership = {notify->owner, notify->selection_timestamp};
    copyAheadIfForeign();
    // Asked for by us alone: Qt would take it for a change of its own clipboard's.
    return true;
}

QCoro::Task<ClipboardSnapshot> UserClipboard::take() {
    // A copy under way of this very content is done sooner than a new one.
    while (m_copyingAhead == m_ownership)
        co_await tavlen::SignalWait(this, &UserClipboard::copiedAhead);
    // After a change of owner the copy under way no longer matches m_ownership, so take() does not
    // wait for it and reads with m_reader, while the old copy goes on with m_aheadReader.
    if (m_ahead && m_ahead->ownership == m_ownership && m_ahead->snapshot.isComplete())
        co_return m_ahead->snapshot;
    co_return co_await ClipboardSnapshot::take(*m_clipboard, *m_server, *m_reader, m_answerTimeout);
}

QCoro::Task<ClipboardSnapshot> UserClipboard::takePlainText() {
    return ClipboardSnapshot::takePlainText(*m_clipboard, *m_server, *m_reader, m_answerTimeout);
}

void UserClipboard::restore(const ClipboardSnapshot& snapshot) {
    snapshot.restore(*m_clipboard, *m_server);
}

void UserClipboard::clear() {
    ClipboardSnapshot().restore(*m_clipboard, *m_server);
}

ClipboardHandOver UserClipboard::handOverToClipboardManager(std::chrono::milliseconds timeout) const {
    // Without the leading colons the name would find this member instead of the free function.
    return ::handOverToClipboardManager(*m_server, timeout);
}

std::uint32_t UserClipboard::owner() {
    return m_reader->owner();
}

void UserClipboard::hold() {
    m_held = true;
}

void UserClipboard::release() {
    m_held = false;
    // Changes told while held were recorded in m_ownership but not copied; this catches up with
    // the last of them.
    copyAheadIfForeign();
}

void UserClipboard::copyAheadIfForeign() {
    // One copy runs at a time. A stored copy of the same ownership stops a new one even if it is
    // incomplete; otherwise copyAhead(), which ends by calling this, would repeat a failing copy
    // without end.
    if (!m_aheadReader || !m_aheadReader->isAvailable() || m_held || m_copyingAhead ||
        (m_ahead && m_ahead->ownership == m_ownership))
        return;
    m_ahead.reset();
    // Our own content, or nobody's, is copied from memory when it is needed.
    if (ClipboardSnapshot::holderOf(*m_clipboard, *m_server, *m_aheadReader) !=
        ClipboardSnapshot::Holder::anotherApplication)
        return;
    // Set before the call: the task starts running at once, and copyAhead() dereferences this
    // value when its copy is done.
    m_copyingAhead = m_ownership;
    copyAhead(this, m_aheadReader, m_clipboard, m_server, m_answerTimeout);
}

QCoro::Task<> UserClipboard::copyAhead(QPointer<UserClipboard> self, std::shared_ptr<ClipboardReader> reader,
                                       QClipboard* clipboard, ClipboardServer* server,
                                       std::chrono::milliseconds timeout) {
    ClipboardSnapshot snapshot = co_await ClipboardSnapshot::take(*clipboard, *server, *reader, timeout);
    if (!self)
        co_return;
    // Emptied before the signal, so that a take() waiting on it finds its loop condition false.
    const Ownership ownership = *std::exchange(self->m_copyingAhead, std::nullopt);
    // Content that changed hands meanwhile may have been read from its next owner in part.
    if (ownership == self->m_ownership)
        self->m_ahead = Ahead{std::move(snapshot), ownership};
    // Comes after the copy is stored, since a resumed take() looks at m_ahead straight away.
    emit self->copiedAhead();
    // Starts over for the new owner if the clipboard changed hands during the copy; otherwise the
    // stored ownership makes this return.
    self->copyAheadIfForeign();
}
