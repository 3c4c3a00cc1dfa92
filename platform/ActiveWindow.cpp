/*
 * Asks the X server and the window manager about client windows over one shared XCB connection.
 * The constructor interns the EWMH atoms once; if that fails, m_ewmh stays null and the EWMH
 * queries return none, while exists() and windowClass() need only m_x11. m_ewmh is set only after
 * m_x11 has been found, so a check of m_ewmh covers both.
 */
#include "platform/ActiveWindow.h"

#include <xcb/xcb.h>
#include <xcb/xcb_ewmh.h>

#include <cstdlib>

struct ActiveWindow::Ewmh {
    xcb_ewmh_connection_t atoms{};
};

namespace {

// WM_CLASS holds two NUL-terminated strings: the instance name, then the class name.
QStringList wmClassParts(xcb_connection_t* connection, X11WindowId window) {
    // The length is given in 4-byte units, so 256 reads at most 1024 bytes.
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, XCB_ATOM_WM_CLASS, XCB_ATOM_STRING, 0, 256);
    xcb_get_property_reply_t* reply = xcb_get_property_reply(connection, cookie, nullptr);
    if (!reply)
        return {};
    const QByteArray value(static_cast<const char*>(xcb_get_property_value(reply)),
                           xcb_get_property_value_length(reply));
    std::free(reply);
    QStringList parts;
    // The final NUL separates too: "xterm\0XTerm\0" gives three parts, the last one empty.
    // windowClass() reads only the first two.
    for (const QByteArray& part : value.split('\0'))
        parts << QString::fromLocal8Bit(part);
    return parts;
}

}  // namespace

ActiveWindow::ActiveWindow() : m_x11(X11Connection::fromQt()) {
    if (!m_x11)
        return;
    auto ewmh = std::make_unique<Ewmh>();
    xcb_intern_atom_cookie_t* cookies = xcb_ewmh_init_atoms(m_x11->connection, &ewmh->atoms);
    if (cookies && xcb_ewmh_init_atoms_replies(&ewmh->atoms, cookies, nullptr))
        m_ewmh = std::move(ewmh);
}

// The wipe frees what the EWMH library allocated inside the struct, so it must run before m_ewmh
// frees the struct itself.
ActiveWindow::~ActiveWindow() {
    if (m_ewmh)
        xcb_ewmh_connection_wipe(&m_ewmh->atoms);
}

std::optional<X11WindowId> ActiveWindow::current() const {
    if (!m_ewmh)
        return std::nullopt;
    xcb_window_t window = XCB_NONE;
    if (!xcb_ewmh_get_active_window_reply(&m_ewmh->atoms, xcb_ewmh_get_active_window(&m_ewmh->atoms, 0),
                                          &window, nullptr) ||
        window == XCB_NONE)
        return std::nullopt;
    return window;
}

bool ActiveWindow::exists(X11WindowId window) const {
    if (!m_x11)
        return false;
    // Only destruction counts: a window the window manager is just reparenting is briefly unmapped.
    xcb_get_window_attributes_reply_t* reply = xcb_get_window_attributes_reply(
        m_x11->connection, xcb_get_window_attributes(m_x11->connection, window), nullptr);
    std::free(reply);
    return reply != nullptr;
}

// value() gives an empty string past the end of the list, which covers a missing connection, a
// failed read and a property with a single part.
ActiveWindow::WindowClass ActiveWindow::windowClass(X11WindowId window) const {
    const QStringList parts = m_x11 ? wmClassParts(m_x11->connection, window) : QStringList();
    return {parts.value(0), parts.value(1)};
}

std::optional<std::uint32_t> ActiveWindow::processId(X11WindowId window) const {
    if (!m_ewmh)
        return std::nullopt;
    std::uint32_t pid = 0;
    if (!xcb_ewmh_get_wm_pid_reply(&m_ewmh->atoms, xcb_ewmh_get_wm_pid(&m_ewmh->atoms, window), &pid,
                                   nullptr))
        return std::nullopt;
    return pid;
}

void ActiveWindow::requestActivation(X11WindowId window) const {
    if (!m_ewmh)
        return;
    const xcb_window_t active = current().value_or(XCB_NONE);
    xcb_ewmh_request_change_active_window(&m_ewmh->atoms, 0, window, XCB_EWMH_CLIENT_SOURCE_TYPE_OTHER,
                                          XCB_CURRENT_TIME, active);
    // No reply is read after this request, so without the flush it could stay in XCB's output
    // buffer.
    xcb_flush(m_x11->connection);
}
