#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <memory>
#include <optional>
#include <vector>

struct xcb_connection_t;
struct xcb_get_property_reply_t;
struct xcb_selection_request_event_t;

// The X connection that Qt opened and the root window of its first screen. Everything in this
// folder that talks to X goes through the same connection, so that Qt's event loop delivers the
// events our requests cause.
struct X11Connection {
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;

    // None when the application does not run on X (offscreen tests, a native Wayland session).
    static std::optional<X11Connection> fromQt();

    // Qt stamps requests such as taking the clipboard with the last server time it has seen in an
    // event. Right after another client took the clipboard, that time can be older than the
    // other client's claim, and the server then ignores ours; this asks the server for its time
    // and hands it to Qt. Returns that time; does nothing off X, where it returns none (0).
    static std::uint32_t bringQtTimeUpToDate();

    // Whether two windows are the same client's (a window that is gone still names its client). A
    // toolkit may own a selection through a hidden window of its own rather than the window the
    // user sees.
    bool sameClient(std::uint32_t window, std::uint32_t other) const;
    // The window that holds the selection, none (0) when nobody does, asked of the server alone.
    std::uint32_t selectionOwner(std::uint32_t selection) const;
    // Tells the client that asked a selection's owner for a target that the answer is in
    // `property`, or, with none (0), that there is none.
    void answerSelectionRequest(const xcb_selection_request_event_t& request, std::uint32_t property) const;

    using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;
    // A window's property, whole and of whatever type, deleted as it is read with
    // `deleteAfterReading`; none when the request failed.
    PropertyReply readProperty(std::uint32_t window, std::uint32_t property,
                               bool deleteAfterReading = false) const;
};

// An unmapped window of our own on Qt's connection, which X delivers the events of the mask and
// the answers meant for it to; destroyed with this object. None (0) off X.
class X11HiddenWindow {
public:
    explicit X11HiddenWindow(std::uint32_t eventMask = 0);
    ~X11HiddenWindow();
    X11HiddenWindow(const X11HiddenWindow&) = delete;
    X11HiddenWindow& operator=(const X11HiddenWindow&) = delete;

    std::uint32_t id() const { return id_; }

private:
    std::uint32_t id_ = 0;
};

// The atoms of some names, asked for all at once and awaited only when one is first read: at start
// the server is busy with the window manager and the desktop's other clients, and the UI thread
// would wait its turn there for answers it needs only at the first rewrite. Each atom is created
// when the server has none yet; none (0) for a failed request.
class X11Atoms {
public:
    X11Atoms() = default;
    X11Atoms(xcb_connection_t* connection, std::initializer_list<const char*> names);
    // Drops the answers never read, while the connection is still Qt's.
    ~X11Atoms();
    X11Atoms(X11Atoms&& other) noexcept;
    X11Atoms& operator=(X11Atoms&& other) noexcept;

    // The atom of the name at `index` in the order asked; waits for every answer the first time.
    std::uint32_t operator[](std::size_t index);
    std::size_t size() const { return unread_.size() + atoms_.size(); }

private:
    void dropUnread();

    xcb_connection_t* connection_ = nullptr;
    std::vector<unsigned int> unread_;  // the requests' sequence numbers, until their answers are read
    std::vector<std::uint32_t> atoms_;
};
