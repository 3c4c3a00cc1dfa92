#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <vector>

struct xcb_connection_t;

// The X connection that Qt opened and the root window of its first screen. Everything in this
// folder that talks to X goes through the same connection, so that Qt's event loop delivers the
// events our requests cause.
struct X11Connection {
    xcb_connection_t* connection = nullptr;
    std::uint32_t root = 0;

    // None when the application does not run on X (offscreen tests, a native Wayland session).
    static std::optional<X11Connection> fromQt();

    // Whether two windows were made by the same client: a client's resource ids share the bits
    // outside the server's per-client id mask. A toolkit may own a selection through a hidden
    // window of its own rather than the window the user sees.
    bool sameClient(std::uint32_t window, std::uint32_t other) const;

    // Qt stamps requests such as taking the clipboard with the last server time it has seen in an
    // event. Right after another client took the clipboard, that time can be older than the
    // other client's claim, and the server then ignores ours; this asks the server for its time
    // and hands it to Qt. Does nothing off X.
    static void bringQtTimeUpToDate();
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
