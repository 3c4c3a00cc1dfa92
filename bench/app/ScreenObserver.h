// The test display as a user sees it, from outside the program under measurement: keys typed
// through XTest, windows that appear, what is painted where, through the Damage extension on the
// root window, who takes the clipboard, through XFixes, and a text copied by another application. Every time
// is taken when this process learns of the event, and it keeps reading the connection while it waits, so a
// time is late by no more than a poll.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QStringList>

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>

struct xcb_connection_t;
struct _XCBKeySymbols;
struct xcb_selection_request_event_t;

class ScreenObserver {
public:
    using Clock = std::chrono::steady_clock;

    ScreenObserver();
    ~ScreenObserver();
    ScreenObserver(const ScreenObserver&) = delete;
    ScreenObserver& operator=(const ScreenObserver&) = delete;

    // Empty when the display, XTest, Damage or XFixes is missing.
    QString problem() const { return problem_; }

    // Presses the keys of a chord in order ("ctrl", "alt", "r" as keysym names) and releases them
    // in reverse; returns when the server has handled the last press, or the last release.
    Clock::time_point pressChord(const QStringList& keys);
    Clock::time_point releaseChord(const QStringList& keys);
    // Takes the keyboard as a panel that reads keys without being activated does, which moves the
    // focus off the window that has it until the keyboard is let go; false when X refused. The
    // release goes out with the next keys.
    bool grabKeyboard();
    void releaseKeyboard();

    // The next window mapped on the root (a window manager frame), with its place on the screen.
    std::optional<QRect> waitForMappedWindow(std::chrono::milliseconds timeout);
    struct MappedWindow {
        QRect area;
        Clock::time_point seen;
    };
    // The next window at least `size` large mapped on the root, with the area of the largest window
    // inside it: a program's own window, without the frame the window manager drew around it.
    std::optional<MappedWindow> waitForMappedClient(QSize size, std::chrono::milliseconds timeout);
    // The geometry of a client window on the screen.
    std::optional<QRect> windowArea(std::uint32_t window);

    QImage grab(const QRect& area);
    // Waits until something is painted in the area after which its pixels pass the check; returns
    // when that paint was seen.
    std::optional<Clock::time_point> waitForPaint(const QRect& area,
                                                  const std::function<bool(const QImage&)>& check,
                                                  std::chrono::milliseconds timeout);
    // Puts the text on the clipboard (CLIPBOARD), held by this process as by any application that
    // copied it: every later wait answers those who ask for it as UTF-8 text until another takes it.
    void holdClipboard(const QByteArray& utf8);
    // Waits until the clipboard (CLIPBOARD) has been taken `count` times since the last drain(), by
    // anybody or by nobody (a cleared clipboard), whatever waited while it happened.
    bool waitForClipboardTaken(int count, std::chrono::milliseconds timeout);
    // Waits until the area, changed from `before`, has been left alone for `quiet`; returns when the
    // first paint that already showed it as it stays was seen (a window may first paint something
    // on the way, such as itself drawn with the focus).
    std::optional<Clock::time_point> waitForSettledChange(const QRect& area, const QImage& before,
                                                          std::chrono::milliseconds quiet,
                                                          std::chrono::milliseconds timeout);
    // Waits until nothing has been painted in the area for `quiet`; false at the timeout.
    bool waitForQuiet(const QRect& area, std::chrono::milliseconds quiet, std::chrono::milliseconds timeout);
    // Forgets the events seen so far (clipboard requests are answered still).
    void drain();

private:
    struct Event {
        enum Kind { paint, map, clipboardTaken } kind;
        QRect area;
        std::uint32_t window;
        Clock::time_point seen;
    };
    std::optional<Event> nextEvent(Clock::time_point deadline);
    std::optional<QRect> largestChildArea(std::uint32_t window);
    Clock::time_point sendKeys(const QStringList& keys, bool press);
    void answerClipboardRequest(const xcb_selection_request_event_t& request);
    std::uint32_t atom(const char* name);
    void sync();

    xcb_connection_t* connection_ = nullptr;
    _XCBKeySymbols* symbols_ = nullptr;
    std::uint32_t root_ = 0;
    std::uint8_t damageEvent_ = 0;
    std::uint8_t selectionEvent_ = 0;
    std::uint32_t clipboard_ = 0;
    // TARGETS, then the text's two names.
    std::array<std::uint32_t, 3> clipboardTargets_{};
    std::uint32_t clipboardWindow_ = 0;
    QByteArray clipboardText_;
    int clipboardTakings_ = 0;
    QString problem_;
};
