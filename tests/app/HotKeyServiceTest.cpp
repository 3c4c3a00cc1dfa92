/*
 * Drives HotKeyService against a running X server: a test registers shortcuts, xdotool presses the
 * keys, and the handlers' counters show which action ran. A second X client grabs combinations
 * before the service does, to provoke failures, or afterwards, to show that the service has let
 * them go. This works because X refuses a key grab that another client already holds. GoogleTest
 * builds a new fixture for each test, so the service and the counters start afresh.
 */
#include "app/HotKeyService.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>

#include <gtest/gtest.h>

namespace {

using namespace tavlen;
using desktoptest::conditionTimeoutMs;
using desktoptest::runTool;

// Stored key codes and modifier bits.
constexpr std::uint32_t keyR = 15;
constexpr std::uint32_t keyT = 17;
constexpr std::uint32_t keyY = 16;
const GlobalShortcutModifiers controlOption(GlobalShortcutModifiers::control |
                                            GlobalShortcutModifiers::option);
const GlobalShortcutModifiers controlOptionShift(GlobalShortcutModifiers::control |
                                                 GlobalShortcutModifiers::option |
                                                 GlobalShortcutModifiers::shift);

GlobalShortcut shortcut(std::uint32_t keyCode, const char* key, GlobalShortcutModifiers modifiers) {
    return GlobalShortcut{keyCode, QString::fromLatin1(key), modifiers};
}

using OtherClient = desktoptest::OtherXClient;

// The X masks of controlOption and controlOptionShift, with Option as Mod1. They have to match
// those two, or the other client would grab a different combination and no conflict would arise.
constexpr std::uint16_t xControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;
constexpr std::uint16_t xControlAltShift = xControlAlt | XCB_MOD_MASK_SHIFT;

class HotKeyServiceTest : public testing::Test {
protected:
    // Both handlers only count, so a test sees which action ran. The result holds the failures by
    // action; empty means that both shortcuts were registered.
    QHash<ShortcutAction, HotKeyRegistrationError> registerPair(const ShortcutMap& shortcuts) {
        return service.registerShortcuts(
            shortcuts, [this] { ++rewriteSelectionPresses; }, [this] { ++quickRewritePresses; });
    }

    // The counter is a reference because the handler changes it while qWaitFor processes events; a
    // copy would stay at its old value. Exactly one more press is expected: from 1 the wait ends
    // at 2.
    bool typeAndWait(const char* keys, const int& counter) {
        const int before = counter;
        return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QString::fromLatin1(keys)}) &&
               QTest::qWaitFor([&] { return counter == before + 1; }, conditionTimeoutMs);
    }

    HotKeyService service;
    int rewriteSelectionPresses = 0;
    int quickRewritePresses = 0;
    // Both use the same key and differ only in Shift, so the presses also show that the modifiers
    // are told apart.
    const ShortcutMap defaults{{ShortcutAction::rewriteSelection, shortcut(keyR, "R", controlOption)},
                               {ShortcutAction::quickRewrite, shortcut(keyR, "R", controlOptionShift)}};
};

TEST_F(HotKeyServiceTest, EachShortcutRunsItsHandlerWithAndWithoutNumLock) {
    ASSERT_TRUE(registerPair(defaults).isEmpty());
    EXPECT_TRUE(typeAndWait("ctrl+alt+r", rewriteSelectionPresses));
    EXPECT_TRUE(typeAndWait("ctrl+alt+shift+r", quickRewritePresses));

    // X reports Num Lock as a modifier and matches a grab's modifiers exactly, so a grab for
    // Ctrl+Alt+R alone would miss the press while the lock is on.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")}));
    // The key toggles, so a second press restores the lock for later tests, even when the test
    // ends early.
    const auto numLockOff = qScopeGuard([] {
        runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), QStringLiteral("Num_Lock")});
    });
    EXPECT_TRUE(typeAndWait("ctrl+alt+r", rewriteSelectionPresses));
    EXPECT_TRUE(typeAndWait("ctrl+alt+shift+r", quickRewritePresses));
    // One press per lock state makes two. A press that also ran the other action's handler would
    // show here, as typeAndWait watches a single counter.
    EXPECT_EQ(rewriteSelectionPresses, 2);
    EXPECT_EQ(quickRewritePresses, 2);
}

TEST_F(HotKeyServiceTest, ACombinationInUseFailsForItsActionWhileTheOtherRegisters) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_r, xControlAltShift));

    const auto failures = registerPair(defaults);
    ASSERT_EQ(failures.size(), 1);
    const HotKeyRegistrationError failure = failures.value(ShortcutAction::quickRewrite);
    EXPECT_EQ(failure, (HotKeyRegistrationError{ShortcutAction::quickRewrite, -9878, false}));
    EXPECT_EQ(failure.errorDescription(),
              QStringLiteral("That shortcut is already being used by the desktop or another app."));
    EXPECT_EQ(
        service.activeShortcuts(),
        (ShortcutMap{{ShortcutAction::rewriteSelection, defaults.value(ShortcutAction::rewriteSelection)}}));
    EXPECT_TRUE(typeAndWait("ctrl+alt+r", rewriteSelectionPresses));
}

TEST_F(HotKeyServiceTest, UpdatingToATakenCombinationKeepsThePreviousOne) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_t, xControlAlt));
    ASSERT_TRUE(registerPair(defaults).isEmpty());

    const auto failure = service.update(shortcut(keyT, "T", controlOption), ShortcutAction::quickRewrite);
    EXPECT_EQ(failure, (HotKeyRegistrationError{ShortcutAction::quickRewrite, -9878, false}));
    EXPECT_EQ(service.activeShortcuts(), defaults);
    // The press shows that the grab itself survived, beyond what activeShortcuts reports.
    EXPECT_TRUE(typeAndWait("ctrl+alt+shift+r", quickRewritePresses));

    EXPECT_EQ(service.update(shortcut(keyY, "Y", controlOption), ShortcutAction::quickRewrite), std::nullopt);
    EXPECT_TRUE(typeAndWait("ctrl+alt+y", quickRewritePresses));
    // The old combination is free again for others.
    EXPECT_TRUE(OtherClient().grab(XK_r, xControlAltShift));
}

TEST_F(HotKeyServiceTest, ReplaceAllIsAllOrNothing) {
    OtherClient other;
    ASSERT_TRUE(other.grab(XK_t, xControlAlt));
    ASSERT_TRUE(registerPair(defaults).isEmpty());

    // Y is free and T is taken, so applying the entries one by one could leave Y held after the
    // failure.
    const ShortcutMap secondTaken{{ShortcutAction::rewriteSelection, shortcut(keyY, "Y", controlOption)},
                                  {ShortcutAction::quickRewrite, shortcut(keyT, "T", controlOption)}};
    EXPECT_EQ(service.replaceAll(secondTaken),
              (HotKeyRegistrationError{ShortcutAction::quickRewrite, -9878, false}));
    EXPECT_EQ(service.activeShortcuts(), defaults);
    EXPECT_TRUE(OtherClient().grab(XK_y, xControlAlt)) << "the first new shortcut must have been rolled back";
    EXPECT_TRUE(typeAndWait("ctrl+alt+r", rewriteSelectionPresses));
    EXPECT_TRUE(typeAndWait("ctrl+alt+shift+r", quickRewritePresses));
}

TEST_F(HotKeyServiceTest, UnregisterAllReleasesEveryCombination) {
    ASSERT_TRUE(registerPair(defaults).isEmpty());
    service.unregisterAll();
    EXPECT_TRUE(service.activeShortcuts().isEmpty());
    OtherClient other;
    // An empty activeShortcuts would not prove the release; another client's successful grabs do.
    EXPECT_TRUE(other.grab(XK_r, xControlAlt));
    EXPECT_TRUE(other.grab(XK_r, xControlAltShift));
}

}  // namespace
