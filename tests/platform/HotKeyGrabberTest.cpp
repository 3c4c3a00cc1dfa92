#include "platform/HotKeyGrabber.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <QAbstractNativeEventFilter>
#include <QCoreApplication>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QTest>
#include <QWindow>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <cstdlib>

#include <gtest/gtest.h>

namespace {

using desktoptest::conditionTimeoutMs;
using desktoptest::runTool;

constexpr std::uint16_t controlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

bool press(const QString& keys) {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), keys});
}

// Presses the keys of `keys` and leaves them down, or lets them up.
bool hold(const QString& keys, bool down) {
    return runTool(QStringLiteral("xdotool"),
                   {down ? QStringLiteral("keydown") : QStringLiteral("keyup"), keys});
}

using OtherClient = desktoptest::OtherXClient;

TEST(HotKeyGrabber, FiresWhateverLockKeyIsOn) {
    HotKeyGrabber grabber;
    QSignalSpy activated(&grabber, &HotKeyGrabber::activated);
    ASSERT_EQ(grabber.grab(7, {XK_r, controlAlt}).status, HotKeyGrabStatus::grabbed);

    for (const QString& lock : {QString(), QStringLiteral("Num_Lock"), QStringLiteral("Caps_Lock")}) {
        activated.clear();
        if (!lock.isEmpty()) {
            ASSERT_TRUE(press(lock));
        }
        ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
        ASSERT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, conditionTimeoutMs))
            << "lock " << qPrintable(lock);
        EXPECT_EQ(activated.first().first().toInt(), 7);
        if (!lock.isEmpty()) {
            ASSERT_TRUE(press(lock));
        }
    }
}

TEST(HotKeyGrabber, FiresWhileOneOfOurWindowsGrabsTheKeyboard) {
    HotKeyGrabber grabber;
    QSignalSpy activated(&grabber, &HotKeyGrabber::activated);
    ASSERT_EQ(grabber.grab(5, {XK_r, controlAlt}).status, HotKeyGrabStatus::grabbed);

    QWindow panel;
    panel.resize(200, 100);
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel, conditionTimeoutMs));
    const std::optional<X11Connection> x11 = X11Connection::fromQt();
    ASSERT_TRUE(x11);
    xcb_grab_keyboard_reply_t* grab = xcb_grab_keyboard_reply(
        x11->connection,
        xcb_grab_keyboard(x11->connection, 0, static_cast<xcb_window_t>(panel.winId()), XCB_CURRENT_TIME,
                          XCB_GRAB_MODE_ASYNC, XCB_GRAB_MODE_ASYNC),
        nullptr);
    ASSERT_TRUE(grab && grab->status == XCB_GRAB_STATUS_SUCCESS);
    std::free(grab);
    const auto ungrab = qScopeGuard([&] {
        xcb_ungrab_keyboard(x11->connection, XCB_CURRENT_TIME);
        xcb_flush(x11->connection);
    });

    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+r")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, conditionTimeoutMs));
}

TEST(HotKeyGrabber, ReportsACombinationAnotherClientHolds) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_t, controlAlt));

    HotKeyGrabber grabber;
    EXPECT_EQ(grabber.grab(1, {XK_t, controlAlt}).status, HotKeyGrabStatus::alreadyInUse);
    EXPECT_EQ(grabber.grab(2, {XK_y, controlAlt}).status, HotKeyGrabStatus::grabbed);
}

TEST(HotKeyGrabber, UngrabReleasesTheCombinationForOthers) {
    HotKeyGrabber grabber;
    ASSERT_EQ(grabber.grab(1, {XK_u, controlAlt}).status, HotKeyGrabStatus::grabbed);
    EXPECT_FALSE(OtherClient().grab(XK_u, controlAlt));
    grabber.ungrab(1);
    EXPECT_TRUE(OtherClient().grab(XK_u, controlAlt));
}

bool mapKeycode(int keycode, const QString& keysymName) {
    return runTool(QStringLiteral("xmodmap"),
                   {QStringLiteral("-e"), QStringLiteral("keycode %1 = %2").arg(keycode).arg(keysymName)});
}

TEST(HotKeyGrabber, GrabsAgainWhenTheKeymapMovesTheKey) {
    // F13 lives on a spare keycode first, then moves to another one; the grab has to follow it.
    const auto restore = qScopeGuard([] {
        mapKeycode(250, {});
        mapKeycode(251, {});
    });
    ASSERT_TRUE(mapKeycode(250, QStringLiteral("F13")));
    HotKeyGrabber grabber;
    QSignalSpy activated(&grabber, &HotKeyGrabber::activated);
    ASSERT_EQ(grabber.grab(3, {XK_F13, controlAlt}).status, HotKeyGrabStatus::grabbed);

    ASSERT_TRUE(mapKeycode(250, {}));
    ASSERT_TRUE(mapKeycode(251, QStringLiteral("F13")));
    // Once the grabber holds the new keycode, another client's grab of it fails.
    ASSERT_TRUE(QTest::qWaitFor([] { return !OtherClient().grab(XK_F13, controlAlt); }, conditionTimeoutMs));
    ASSERT_TRUE(press(QStringLiteral("ctrl+alt+F13")));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, conditionTimeoutMs));
}

// Sees every event of Qt's connection before the grabber does, and counts the keymap changes.
class KeymapChangeWatch : public QAbstractNativeEventFilter {
public:
    KeymapChangeWatch() { QCoreApplication::instance()->installNativeEventFilter(this); }
    ~KeymapChangeWatch() override { QCoreApplication::instance()->removeNativeEventFilter(this); }

    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) override {
        if (eventType == "xcb_generic_event_t" &&
            (static_cast<const xcb_generic_event_t*>(message)->response_type & 0x7f) == XCB_MAPPING_NOTIFY)
            ++changes;
        return false;
    }

    int changes = 0;
};

// A keymap change while the chord is held (another keyboard starting to type announces one too)
// must not lose the press: the grabber has dealt with the change before the key comes up.
TEST(HotKeyGrabber, AChordHeldThroughAKeymapChangeFiresOnItsRelease) {
    const auto restore = qScopeGuard([] { mapKeycode(250, {}); });
    // A key held longer than the repeat delay, as on a slow machine, would come up and go down again.
    ASSERT_TRUE(runTool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("off")}));
    const auto repeatAgain = qScopeGuard([] {
        runTool(QStringLiteral("xset"), {QStringLiteral("r"), QStringLiteral("on")});
    });
    HotKeyGrabber grabber;
    QSignalSpy activated(&grabber, &HotKeyGrabber::activated);
    ASSERT_EQ(grabber.grab(4, {XK_r, controlAlt}).status, HotKeyGrabStatus::grabbed);
    const KeymapChangeWatch watch;
    const QString chord = QStringLiteral("ctrl+alt+r");
    auto release = qScopeGuard([&] { hold(chord, false); });

    ASSERT_TRUE(hold(chord, true));
    ASSERT_TRUE(mapKeycode(250, QStringLiteral("F14")));
    // The press came before the change; once the change is seen, the grabber's answer to it is
    // posted, and runs here.
    ASSERT_TRUE(QTest::qWaitFor([&] { return watch.changes > 0; }, conditionTimeoutMs));
    QCoreApplication::sendPostedEvents(&grabber, QEvent::MetaCall);
    EXPECT_TRUE(activated.isEmpty()) << "fired before the key came up";

    release.dismiss();
    ASSERT_TRUE(hold(chord, false));
    EXPECT_TRUE(QTest::qWaitFor([&] { return activated.count() == 1; }, conditionTimeoutMs));
}

}  // namespace
