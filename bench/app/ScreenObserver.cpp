/*
 * Drives and watches an X display over a single xcb connection: it injects keys, owns or watches
 * the clipboard, follows paints and newly mapped windows, and copies pixels off the root window.
 * The constructor sets up the event subscriptions, and the rest relies on it having finished with
 * problem_ empty. Every wait reads through nextEvent(), which turns raw X events into Event
 * values, counts clipboard takings and answers clipboard requests itself. All waits share one
 * queue, so an event that one of them reads and skips is gone for the next.
 */
#include "bench/app/ScreenObserver.h"

#include "platform/X11Connection.h"

#include <X11/Xlib.h>
#include <xcb/damage.h>
#include <xcb/xcb.h>
#include <xcb/xcb_keysyms.h>
#include <xcb/xfixes.h>
#include <xcb/xtest.h>

#include <poll.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

// Owns a reply that xcb allocated with malloc and frees it at the end of the scope; a null reply
// is fine for free(). Copying one would free the reply twice, so keep it as a local.
template <typename Reply>
struct Freed {
    Reply* reply;
    ~Freed() { std::free(reply); }
    Reply* operator->() const { return reply; }
    explicit operator bool() const { return reply != nullptr; }
};

}  // namespace

ScreenObserver::ScreenObserver() {
    int screen = 0;
    // xcb_connect() returns an object even on failure, so the error has to be asked for, and the
    // destructor disconnects in either case.
    connection_ = xcb_connect(nullptr, &screen);
    if (xcb_connection_has_error(connection_)) {
        problem_ = QStringLiteral("no X display");
        return;
    }
    xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection_));
    for (int i = 0; i < screen; ++i)
        xcb_screen_next(&screens);
    root_ = screens.data->root;
    // xcb keeps these extension records in its own cache, so they are not freed here.
    const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
    if (!xcb_get_extension_data(connection_, &xcb_test_id)->present || !damage->present || !xfixes->present) {
        problem_ = QStringLiteral("the X server lacks XTest, Damage or XFixes");
        return;
    }
    // The server assigns extension event numbers at run time, so they are computed from
    // first_event and kept for nextEvent() to compare against.
    damageEvent_ = damage->first_event + XCB_DAMAGE_NOTIFY;
    // Damage expects the client to state its version before it uses the extension; only the
    // exchange matters, so the reply is dropped. XFixes below is the same.
    std::free(
        xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
    // At the raw level each damaged rectangle is reported as it happens, with no need to subtract
    // damage before the next report comes.
    xcb_damage_create(connection_, xcb_generate_id(connection_), root_,
                      XCB_DAMAGE_REPORT_LEVEL_RAW_RECTANGLES);
    selectionEvent_ = xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY;
    std::free(
        xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 5, 0), nullptr));
    clipboard_ = atom("CLIPBOARD");
    clipboardTargets_ = {atom("TARGETS"), atom("UTF8_STRING"), atom("text/plain;charset=utf-8")};
    xcb_xfixes_select_selection_input(connection_, root_, clipboard_,
                                      XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER);
    // On the root this mask reports the mapping of its direct children only, not of windows nested
    // deeper.
    const std::uint32_t events = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection_, root_, XCB_CW_EVENT_MASK, &events);
    symbols_ = xcb_key_symbols_alloc(connection_);
    // Once this returns, the server has handled the subscriptions, so a window mapped afterwards
    // is not missed.
    sync();
}

ScreenObserver::~ScreenObserver() {
    // Still null when the constructor returned early.
    if (symbols_)
        xcb_key_symbols_free(symbols_);
    xcb_disconnect(connection_);
}

ScreenObserver::Clock::time_point ScreenObserver::pressChord(const QStringList& keys) {
    return sendKeys(keys, true);
}

ScreenObserver::Clock::time_point ScreenObserver::releaseChord(const QStringList& keys) {
    QStringList reversed(keys.crbegin(), keys.crend());
    return sendKeys(reversed, false);
}

ScreenObserver::Clock::time_point ScreenObserver::sendKeys(const QStringList& keys, bool press) {
    for (const QString& name : keys) {
        const xcb_keysym_t keysym = XStringToKeysym(name.toLatin1().constData());
        xcb_keycode_t* codes = xcb_key_symbols_get_keycode(symbols_, keysym);
        // The list ends with XCB_NO_SYMBOL, so a first entry equal to it means no key; such a name
        // is skipped and the rest of the chord still goes out.
        if (codes && codes[0] != XCB_NO_SYMBOL)
            xcb_test_fake_input(connection_, press ? XCB_KEY_PRESS : XCB_KEY_RELEASE, codes[0],
                                XCB_CURRENT_TIME, XCB_NONE, 0, 0, 0);
        std::free(codes);
    }
    // The clock is read after the round trip, so the time returned is never earlier than the
    // server's handling of the last key.
    sync();
    return Clock::now();
}

bool ScreenObserver::grabKeyboard() {
    const Freed<xcb_grab_keyboard_reply_t> reply{xcb_grab_keyboard_reply(
        connection_,
        xcb_grab_keyboard(connection_, 0, root_, XCB_CURRENT_TIME, XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr)};
    return reply && reply->status == XCB_GRAB_STATUS_SUCCESS;
}

void ScreenObserver::releaseKeyboard() {
    xcb_ungrab_keyboard(connection_, XCB_CURRENT_TIME);
}

// The 0 asks the server to create the atom if nobody has used the name yet. A failed request gives
// XCB_ATOM_NONE.
std::uint32_t ScreenObserver::atom(const char* name) {
    const Freed<xcb_intern_atom_reply_t> reply{xcb_intern_atom_reply(
        connection_, xcb_intern_atom(connection_, 0, static_cast<std::uint16_t>(std::strlen(name)), name),
        nullptr)};
    return reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
}

void ScreenObserver::holdClipboard(const QByteArray& utf8) {
    // A selection needs a window as its owner. This one is created on first use, is never mapped,
    // and serves later calls too.
    if (!clipboardWindow_) {
        clipboardWindow_ = xcb_generate_id(connection_);
        xcb_create_window(connection_, XCB_COPY_FROM_PARENT, clipboardWindow_, root_, 0, 0, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, 0, nullptr);
    }
    clipboardText_ = utf8;
    // XFixes reports this change of owner like any other, so it adds to clipboardTakings_; call
    // drain() afterwards to count only what others take.
    xcb_set_selection_owner(connection_, clipboardWindow_, clipboard_, XCB_CURRENT_TIME);
    sync();
}

// As an application that copied plain text answers: its targets, the text in one piece under
// either name, and a refusal for anything else.
void ScreenObserver::answerClipboardRequest(const xcb_selection_request_event_t& request) {
    // Old clients may leave the property unset; the convention is then to use the target's atom as
    // the property name.
    xcb_atom_t property = request.property != XCB_ATOM_NONE ? request.property : request.target;
    if (request.target == clipboardTargets_[0])
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, XCB_ATOM_ATOM,
                            32, clipboardTargets_.size(), clipboardTargets_.data());
    else if (request.target == clipboardTargets_[1] || request.target == clipboardTargets_[2])
        xcb_change_property(connection_, XCB_PROP_MODE_REPLACE, request.requestor, property, request.target,
                            8, static_cast<std::uint32_t>(clipboardText_.size()), clipboardText_.constData());
    else
        property = XCB_ATOM_NONE;
    // By now the data is stored on the requestor's window, so it is there when the answer tells
    // the requestor to read it.
    X11Connection{connection_, root_}.answerSelectionRequest(request, property);
}

// A round trip with a cheap request: the server answers in order, so the reply proves that
// everything sent before was handled. Events arriving ahead of it stay queued in xcb for
// nextEvent().
void ScreenObserver::sync() {
    std::free(xcb_get_input_focus_reply(connection_, xcb_get_input_focus(connection_), nullptr));
}

// Returns the next paint, map or clipboard event, handling or dropping others on the way. The
// deadline is looked at only when no event is ready, so queued events come out even after it has
// passed; drain() depends on that.
std::optional<ScreenObserver::Event> ScreenObserver::nextEvent(Clock::time_point deadline) {
    for (;;) {
        xcb_generic_event_t* raw = xcb_poll_for_event(connection_);
        if (!raw) {
            // Rounded up so that 0.4 ms left becomes a wait of 1 ms. Rounding down would give 0
            // and report the deadline before it is reached, which waitForQuiet() would take for a
            // failure.
            const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0)
                return std::nullopt;
            pollfd socket{xcb_get_file_descriptor(connection_), POLLIN, 0};
            ::poll(&socket, 1, static_cast<int>(left.count()));
            continue;
        }
        // Taken before any handling, because looking up a mapped window below costs round trips
        // that would delay the time.
        const Clock::time_point seen = Clock::now();
        // The top bit marks events sent by another client: 147 & 0x7f gives 19, the plain
        // MapNotify.
        const std::uint8_t type = raw->response_type & 0x7f;
        std::optional<Event> event;
        if (type == damageEvent_) {
            const auto* damage = reinterpret_cast<xcb_damage_notify_event_t*>(raw);
            event = Event{Event::paint,
                          QRect(damage->area.x, damage->area.y, damage->area.width, damage->area.height),
                          root_, seen};
        } else if (type == selectionEvent_) {
            // Counted here rather than in the waiting method, so a taking seen during a wait for
            // something else still counts.
            ++clipboardTakings_;
            event = Event{Event::clipboardTaken, {}, root_, seen};
        } else if (type == XCB_SELECTION_REQUEST) {
            answerClipboardRequest(*reinterpret_cast<xcb_selection_request_event_t*>(raw));
        } else if (type == XCB_MAP_NOTIFY) {
            const auto* map = reinterpret_cast<xcb_map_notify_event_t*>(raw);
            // A window that is already destroyed has no area; its event is dropped and the wait
            // goes on.
            if (const std::optional<QRect> area = windowArea(map->window))
                event = Event{Event::map, *area, map->window, seen};
        }
        std::free(raw);
        if (event)
            return event;
    }
}

std::optional<QRect> ScreenObserver::waitForMappedWindow(std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (const std::optional<Event> event = nextEvent(deadline)) {
        if (event->kind == Event::map)
            return event->area;
    }
    return std::nullopt;
}

std::optional<ScreenObserver::MappedWindow> ScreenObserver::waitForMappedClient(
    QSize size, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (const std::optional<Event> event = nextEvent(deadline)) {
        // The size is tested on the mapped top-level window, so with 800x600 asked for, a 200x40
        // popup is passed over. Without children to measure, that window's own area is returned.
        if (event->kind == Event::map && event->area.width() >= size.width() &&
            event->area.height() >= size.height())
            return MappedWindow{largestChildArea(event->window).value_or(event->area), event->seen};
    }
    return std::nullopt;
}

std::optional<QRect> ScreenObserver::largestChildArea(std::uint32_t window) {
    const Freed<xcb_query_tree_reply_t> tree{
        xcb_query_tree_reply(connection_, xcb_query_tree(connection_, window), nullptr)};
    if (!tree)
        return std::nullopt;
    std::optional<QRect> largest;
    // Points into the reply, so it is valid only while tree lives.
    const xcb_window_t* children = xcb_query_tree_children(tree.reply);
    for (int i = 0; i < xcb_query_tree_children_length(tree.reply); ++i) {
        const std::optional<QRect> area = windowArea(children[i]);
        if (area && (!largest || area->width() * area->height() > largest->width() * largest->height()))
            largest = area;
    }
    return largest;
}

// Geometry is relative to the parent, so the position comes from translating the window's own
// corner to the root: a client at (4, 28) in a borderless frame at (100, 50) gives (104, 78).
// Empty if either request fails, as when the window is gone.
std::optional<QRect> ScreenObserver::windowArea(std::uint32_t window) {
    const Freed<xcb_get_geometry_reply_t> geometry{
        xcb_get_geometry_reply(connection_, xcb_get_geometry(connection_, window), nullptr)};
    const Freed<xcb_translate_coordinates_reply_t> origin{xcb_translate_coordinates_reply(
        connection_, xcb_translate_coordinates(connection_, window, root_, 0, 0), nullptr)};
    if (!geometry || !origin)
        return std::nullopt;
    return QRect(origin->dst_x, origin->dst_y, geometry->width, geometry->height);
}

QImage ScreenObserver::grab(const QRect& area) {
    const Freed<xcb_get_image_reply_t> image{xcb_get_image_reply(
        connection_,
        xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, root_, static_cast<std::int16_t>(area.x()),
                      static_cast<std::int16_t>(area.y()), static_cast<std::uint16_t>(area.width()),
                      static_cast<std::uint16_t>(area.height()), ~0u),
        nullptr)};
    // Four bytes per pixel are expected, so a 100x50 area needs 20000. A failed request, such as
    // for an area reaching off the screen, gives a null image.
    if (!image || xcb_get_image_data_length(image.reply) < area.width() * area.height() * 4)
        return {};
    // QImage only wraps the reply's memory, which is freed on return, hence the deep copy.
    return QImage(xcb_get_image_data(image.reply), area.width(), area.height(), QImage::Format_RGB32).copy();
}

// Pixels are checked only after a paint touching the area, so an area that already passes times
// out if nothing repaints it. The grab shows the screen at that moment, which may include later
// paints.
std::optional<ScreenObserver::Clock::time_point> ScreenObserver::waitForPaint(
    const QRect& area, const std::function<bool(const QImage&)>& check, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    while (const std::optional<Event> event = nextEvent(deadline)) {
        if (event->kind == Event::paint && event->area.intersects(area) && check(grab(area)))
            return event->seen;
    }
    return std::nullopt;
}

// Keeps a picture for each paint in the area until a wait ends without an event, then looks for
// the earliest picture equal to the last. With A at 10 ms, B at 30 ms and B again at 45 ms, the
// answer is 30 ms.
std::optional<ScreenObserver::Clock::time_point> ScreenObserver::waitForSettledChange(
    const QRect& area, const QImage& before, std::chrono::milliseconds quiet,
    std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    std::vector<std::pair<Clock::time_point, QImage>> paints;
    Clock::time_point lastPaint = Clock::now();
    while (Clock::now() < deadline) {
        const std::optional<Event> event = nextEvent(std::min(deadline, lastPaint + quiet));
        // A last picture equal to `before` is no change yet, so the wait continues.
        if (!event && !paints.empty() && paints.back().second != before) {
            const auto settled = std::find_if(paints.cbegin(), paints.cend(), [&](const auto& paint) {
                return paint.second == paints.back().second;
            });
            return settled->first;
        }
        if (event && event->kind == Event::paint && event->area.intersects(area)) {
            lastPaint = event->seen;
            paints.emplace_back(event->seen, grab(area));
        } else if (!event) {
            // Starts a new quiet period; otherwise lastPaint + quiet would stay in the past and
            // the loop would spin without sleeping.
            lastPaint = Clock::now();
        }
    }
    return std::nullopt;
}

bool ScreenObserver::waitForClipboardTaken(int count, std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    // The events themselves are ignored, since nextEvent() updates the counter. If enough takings
    // were already counted, this returns at once.
    while (clipboardTakings_ < count && Clock::now() < deadline)
        nextEvent(deadline);
    return clipboardTakings_ >= count;
}

bool ScreenObserver::waitForQuiet(const QRect& area, std::chrono::milliseconds quiet,
                                  std::chrono::milliseconds timeout) {
    const Clock::time_point deadline = Clock::now() + timeout;
    Clock::time_point lastPaint = Clock::now();
    while (Clock::now() < deadline) {
        const std::optional<Event> event = nextEvent(std::min(deadline, lastPaint + quiet));
        // No event means either the quiet period or the timeout ended. With a timeout at 1000 ms,
        // a last paint at 950 and `quiet` of 100, the wait ends at 1000, before 1050, so the
        // result is false.
        if (!event)
            return Clock::now() >= lastPaint + quiet;
        if (event->kind == Event::paint && event->area.intersects(area))
            lastPaint = event->seen;
    }
    return false;
}

void ScreenObserver::drain() {
    // Brings in the events caused by earlier requests, so they are discarded here and do not turn
    // up in the next wait.
    sync();
    // Through nextEvent(), which also answers whoever asks for the clipboard meanwhile.
    while (nextEvent(Clock::time_point())) {
    }
    // Reset last, because reading the queue above may itself have counted takings.
    clipboardTakings_ = 0;
}
