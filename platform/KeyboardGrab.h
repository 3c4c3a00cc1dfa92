#pragma once

#include <QAbstractNativeEventFilter>

#include <chrono>
#include <cstdint>

// Takes every key press for one of our windows while the user's application keeps the input
// focus, its active-window state and its selection. Floating panels hold it while they are shown.
//
// The server tells the grab window that the focus moved to it with the grab (a FocusIn of mode
// Grab), although the focus stays where it was; Qt would take that for an activation and make
// the window the program's active window. That news is kept from Qt. The keys still reach the
// grab window: Qt hands them to the window they were sent to while none of the program's windows
// has the focus, and the grab took the focus from any that had it.
//
// The key that ends a panel (Replace, Escape, a tone's number) comes up after the panel has gone.
// Its release would reach the user's application, which may act on it: urxvt types the first key
// it sees after a shortcut's Ctrl and Shift as a keycap picture. So a released grab goes on, on the
// root window, until every key is up (at most `keysUpLimit`), and those keys go nowhere.
class KeyboardGrab : public QAbstractNativeEventFilter {
public:
    static constexpr std::chrono::milliseconds keysUpLimit{5000};

    KeyboardGrab();
    ~KeyboardGrab() override;
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    // Fails while another client holds a grab or the window is not mapped yet; callers retry.
    bool grab(std::uint32_t window);
    // Lets the window's keys go: the keyboard goes back to the user's application once no key is
    // held, at once when none is.
    void release();
    bool isActive() const { return m_active; }

    // Whether the program holds the keyboard after a grab's release for keys still down: keys
    // synthesised now would come back to it.
    static bool holdsKeysStillDown();

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;

private:
    bool m_active = false;
    // The window last grabbed for: the event loop hands out its grab's focus news only later,
    // possibly after the grab has ended.
    std::uint32_t m_window = 0;
};
