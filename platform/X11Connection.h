#pragma once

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

    // The atoms of these names in their order, each created when the server has none yet; none
    // (0) for a failed request. All are asked for before the first answer is awaited: one round
    // trip, not one per name, while the server is busy with the other clients of a starting desktop.
    std::vector<std::uint32_t> internAtoms(std::initializer_list<const char*> names) const;

    // Qt stamps requests such as taking the clipboard with the last server time it has seen in an
    // event. Right after another client took the clipboard, that time can be older than the
    // other client's claim, and the server then ignores ours; this asks the server for its time
    // and hands it to Qt. Does nothing off X.
    static void bringQtTimeUpToDate();
};
