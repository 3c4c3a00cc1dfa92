/*
 * Finds the X connection Qt opened and wraps the raw xcb requests made on it. fromQt() looks the
 * connection up afresh on each call, so X11HiddenWindow and X11Atoms can tell at their end whether
 * it is still there. Requests for an answer block until it comes, except in X11Atoms, which sends
 * its requests first and collects the answers later.
 */
#include "platform/X11Connection.h"

#include <qpa/qplatformnativeinterface.h>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <utility>

std::optional<X11Connection> X11Connection::fromQt() {
    // qGuiApp is null before the application object exists and after it is gone; the interface is
    // null on platforms other than X.
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (!x11 || !x11->connection())
        return std::nullopt;
    xcb_connection_t* connection = x11->connection();
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0)
        return std::nullopt;
    return X11Connection{connection, screens.data->root};
}

std::uint32_t X11Connection::bringQtTimeUpToDate() {
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    QScreen* screen = QGuiApplication::primaryScreen();
    // XCB_CURRENT_TIME is 0, the value that stands for no time.
    if (!fromQt() || !native || !screen)
        return XCB_CURRENT_TIME;
    // The xcb platform's own entry points: a round trip for the server's time, and Qt's setter.
    const auto now = static_cast<xcb_timestamp_t>(reinterpret_cast<quintptr>(
        native->nativeResourceForScreen(QByteArrayLiteral("gettimestamp"), screen)));
    using SetTime = void (*)(QScreen*, xcb_timestamp_t);
    // Registered as a generic screen function; its real type is Qt's setter's.
    const auto setTime = reinterpret_cast<SetTime>(
        reinterpret_cast<void*>(native->nativeResourceFunctionForScreen(QByteArrayLiteral("setapptime"))));
    // Qt keeps its own time when the server's could not be had. If just the setter is missing, the
    // caller still gets the time.
    if (now != XCB_CURRENT_TIME && setTime)
        setTime(screen, now);
    return now;
}

bool X11Connection::sameClient(std::uint32_t window, std::uint32_t other) const {
    // A client's resource ids share the bits outside the server's per-client id mask.
    const std::uint32_t clientBits = ~xcb_get_setup(connection)->resource_id_mask;
    // With a mask of 0x001fffff, windows 0x03a00007 and 0x03a00012 both give 0x03a00000 and are
    // one client's, while 0x04000007 gives 0x04000000 and is another's. Two zeros compare equal as
    // well.
    return (window & clientBits) == (other & clientBits);
}

std::uint32_t X11Connection::selectionOwner(std::uint32_t selection) const {
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr),
        &std::free);
    // A failed request gives no reply and so reads the same as a selection without an owner.
    return owner ? owner->owner : XCB_NONE;
}

void X11Connection::answerSelectionRequest(const xcb_selection_request_event_t& request,
                                           std::uint32_t property) const {
    xcb_selection_notify_event_t notify{};
    // Time, selection and target are repeated from the request, because the requestor matches the
    // answer to its question by them.
    notify.response_type = XCB_SELECTION_NOTIFY;
    notify.time = request.time;
    notify.requestor = request.requestor;
    notify.selection = request.selection;
    notify.target = request.target;
    notify.property = property;
    // With an empty event mask the server delivers the event to the client that created the
    // requestor window, whatever events that client selected.
    xcb_send_event(connection, 0, request.requestor, XCB_EVENT_MASK_NO_EVENT,
                   reinterpret_cast<const char*>(&notify));
    xcb_flush(connection);
}

X11Connection::PropertyReply X11Connection::readProperty(std::uint32_t window, std::uint32_t property,
                                                         bool deleteAfterReading) const {
    // The length counts units of 4 bytes: UINT32_MAX / 4 is 1073741823 units, or 4294967292 bytes.
    // The server deletes a property only when the reply leaves none of it unread, so asking for
    // the whole also makes deleteAfterReading work.
    return PropertyReply(
        xcb_get_property_reply(connection,
                               xcb_get_property(connection, deleteAfterReading, window, property,
                                                XCB_GET_PROPERTY_TYPE_ANY, 0, UINT32_MAX / 4),
                               nullptr),
        &std::free);
}

X11HiddenWindow::X11HiddenWindow(std::uint32_t eventMask) {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    if (!x11)
        return;
    id_ = xcb_generate_id(x11->connection);
    // One pixel by one, since X refuses a window of zero size. It is never mapped, so it does not
    // show.
    xcb_create_window(x11->connection, XCB_COPY_FROM_PARENT, id_, x11->root, 0, 0, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK, &eventMask);
    xcb_flush(x11->connection);
}

X11HiddenWindow::~X11HiddenWindow() {
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    // An id of 0 means no window was created. Once the connection has closed, the server has
    // destroyed the window itself.
    if (!id_ || !x11)
        return;
    xcb_destroy_window(x11->connection, id_);
    xcb_flush(x11->connection);
}

X11Atoms::X11Atoms(xcb_connection_t* connection, std::initializer_list<const char*> names)
    : connection_(connection) {
    unread_.reserve(names.size());
    for (const char* name : names)
        unread_.push_back(
            xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(std::strlen(name)), name).sequence);
    // Sends the requests without waiting, so the server can answer while the program goes on.
    xcb_flush(connection);
}

X11Atoms::~X11Atoms() {
    dropUnread();
}

// The source must be left without unread requests, or its destructor would discard answers this
// object still has to read.
X11Atoms::X11Atoms(X11Atoms&& other) noexcept
    : connection_(other.connection_),
      unread_(std::exchange(other.unread_, {})),
      atoms_(std::exchange(other.atoms_, {})) {}

X11Atoms& X11Atoms::operator=(X11Atoms&& other) noexcept {
    if (this != &other) {
        // The requests being overwritten would otherwise leave replies that nobody collects.
        dropUnread();
        connection_ = other.connection_;
        unread_ = std::exchange(other.unread_, {});
        atoms_ = std::exchange(other.atoms_, {});
    }
    return *this;
}

std::uint32_t X11Atoms::operator[](std::size_t index) {
    for (const unsigned int sequence : unread_) {
        xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection_, {sequence}, nullptr);
        // A failed request still takes its place, so later indexes do not shift: of three names
        // with the second failing, index 2 is still the third.
        atoms_.push_back(reply ? reply->atom : std::uint32_t{XCB_ATOM_NONE});
        std::free(reply);
    }
    // Each answer can be fetched once; later calls skip the loop and go straight to the stored
    // atoms.
    unread_.clear();
    // An index beyond the names asked for throws std::out_of_range, as does any index on a
    // default-constructed object.
    return atoms_.at(index);
}

void X11Atoms::dropUnread() {
    if (unread_.empty())
        return;
    // Qt's connection ends with the application; an answer left after that is nobody's.
    if (const std::optional<X11Connection> x11 = X11Connection::fromQt();
        x11 && x11->connection == connection_) {
        // Tells xcb to throw these replies away when they arrive instead of keeping them for a
        // reader.
        for (const unsigned int sequence : unread_)
            xcb_discard_reply(connection_, sequence);
    }
    unread_.clear();
}
