/*
 * Listens for raw button presses on the root window over a private X connection and turns them
 * into a Qt signal. The constructor sets this up step by step and stores the connection only once
 * all of it is in place. From then on a socket notifier wakes the event loop, which reads the
 * waiting events and drops repeats and scrolling.
 */
#include "platform/PointerPressMonitor.h"

#include <QSocketNotifier>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <cstdlib>

struct PointerPressMonitor::Connection {
    xcb_connection_t* xcb = nullptr;
    std::uint8_t xinputOpcode = 0;
    ~Connection() { xcb_disconnect(xcb); }
};

namespace {

bool isScrollButton(std::uint32_t button) {
    // X reports wheel steps as buttons 4 to 7; buttons 8 and up still count as presses.
    return button >= 4 && button <= 7;
}

}  // namespace

PointerPressMonitor::PointerPressMonitor(QObject* parent) : QObject(parent) {
    auto connection = std::make_unique<Connection>();
    // Held locally at first: an early return closes it and leaves m_connection null, which is what
    // isAvailable reports.
    connection->xcb = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection->xcb)) {
        return;
    }
    const xcb_query_extension_reply_t* extension = xcb_get_extension_data(connection->xcb, &xcb_input_id);
    if (!extension || !extension->present) {
        return;
    }
    connection->xinputOpcode = extension->major_opcode;
    xcb_input_xi_query_version_reply_t* version = xcb_input_xi_query_version_reply(
        connection->xcb, xcb_input_xi_query_version(connection->xcb, 2, 2), nullptr);
    const bool recent = version && (version->major_version > 2 || version->minor_version >= 2);
    std::free(version);
    if (!recent) {
        return;
    }
    xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection->xcb)).data->root;
    // The request expects the mask words right behind the header; the 1 is their number.
    struct {
        xcb_input_event_mask_t head;
        std::uint32_t mask;
    } selection{{XCB_INPUT_DEVICE_ALL, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_BUTTON_PRESS};
    xcb_input_xi_select_events(connection->xcb, root, 1, &selection.head);
    xcb_flush(connection->xcb);
    m_notifier = new QSocketNotifier(xcb_get_file_descriptor(connection->xcb), QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PointerPressMonitor::drain);
    m_connection = std::move(connection);
}

// Defined here because unique_ptr needs the complete Connection to destroy it.
PointerPressMonitor::~PointerPressMonitor() = default;

void PointerPressMonitor::drain() {
    // Reads until nothing is left, since events xcb has already queued would not make the socket
    // readable again.
    while (xcb_generic_event_t* event = xcb_poll_for_event(m_connection->xcb)) {
        if ((event->response_type & 0x7f) == XCB_GE_GENERIC) {
            auto* generic = reinterpret_cast<xcb_ge_generic_event_t*>(event);
            if (generic->extension == m_connection->xinputOpcode &&
                generic->event_type == XCB_INPUT_RAW_BUTTON_PRESS) {
                const auto* press = reinterpret_cast<xcb_input_raw_button_press_event_t*>(event);
                // One press arrives once for the physical device and once for the master pointer.
                const bool repeat = press->time == m_lastTime && press->detail == m_lastButton;
                m_lastTime = press->time;
                m_lastButton = press->detail;
                // Button 1 at time 5000 is emitted on its first copy; the second matches both
                // stored values and is dropped.
                if (!repeat && !isScrollButton(press->detail)) {
                    emit pressed(static_cast<int>(press->detail));
                }
            }
        }
        std::free(event);
    }
}
