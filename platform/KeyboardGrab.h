#pragma once

#include <cstdint>

// Takes every key press for one of our windows while the user's application keeps the input
// focus, its active-window state and its selection. Floating panels hold it while they are shown.
class KeyboardGrab {
public:
    KeyboardGrab() = default;
    ~KeyboardGrab() { release(); }
    KeyboardGrab(const KeyboardGrab&) = delete;
    KeyboardGrab& operator=(const KeyboardGrab&) = delete;

    // Fails while another client holds a grab or the window is not mapped yet; callers retry.
    bool grab(std::uint32_t window);
    void release();
    bool isActive() const { return m_active; }

private:
    bool m_active = false;
};
