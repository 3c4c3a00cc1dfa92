#pragma once

#include "platform/X11Connection.h"

#include <QString>
#include <cstdint>
#include <memory>
#include <optional>

// A top-level client window, as the window manager names it in _NET_ACTIVE_WINDOW.
using X11WindowId = std::uint32_t;

// The window manager's view of the active window (EWMH): which client window is active, what it
// is, and a request to activate another one.
class ActiveWindow {
public:
    ActiveWindow();
    ~ActiveWindow();
    ActiveWindow(const ActiveWindow&) = delete;
    ActiveWindow& operator=(const ActiveWindow&) = delete;

    bool isAvailable() const { return m_ewmh != nullptr; }

    // None when no window is active or the window manager does not say.
    std::optional<X11WindowId> current() const;

    // Whether the window still exists on the server (it has not been destroyed).
    bool exists(X11WindowId window) const;

    // WM_CLASS: the instance ("xterm", "mousepad") and the class ("XTerm", "Mousepad"); empty when
    // unset or the window is gone.
    struct WindowClass {
        QString instance;
        QString name;
    };
    WindowClass windowClass(X11WindowId window) const;

    // _NET_WM_PID; none when the client did not set it.
    std::optional<std::uint32_t> processId(X11WindowId window) const;

    // Asks the window manager to activate the window. Sent as a pager's request, which window
    // managers honour without their focus-stealing prevention. Does not wait.
    void requestActivation(X11WindowId window) const;

private:
    std::optional<X11Connection> m_x11;
    struct Ewmh;
    std::unique_ptr<Ewmh> m_ewmh;
};
