/*
 * Sends real key presses to the shortcut recorder sheet and checks the sheet's state, the saved
 * settings and which combinations are held on the X server. The fixture registers the default hot
 * keys with handlers that count; opening a sheet switches them off, and closing it must bring them
 * back, with the new combination if one was saved. Presses arrive through the X server some time
 * after they are sent, so the tests wait for a condition after most of them. The tests need a
 * running X server and the xdotool program.
 */
#include "app/HotKeyService.h"
#include "stores/ShortcutStore.h"
#include "tests/platform/tools/DesktopTestSupport.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/settings/ShortcutCaptureField.h"
#include "ui/settings/ShortcutRecorderSheet.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPointer>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace tavlen {
namespace {

using desktoptest::conditionTimeoutMs;

// Mod1 is the modifier that X keyboards commonly assign to Alt.
constexpr std::uint16_t xControlAlt = XCB_MOD_MASK_CONTROL | XCB_MOD_MASK_1;

// Success means that the tool ran, not that the key has already reached a window.
bool press(const char* keys) {
    return desktoptest::runTool(QStringLiteral("xdotool"),
                                {QStringLiteral("key"), QString::fromLatin1(keys)});
}

// The recorder on the real X server: real key presses from XTest, real grabs of the hot keys.
class ShortcutRecorderTest : public testing::Test {
protected:
    // An empty failure list shows that both defaults could be grabbed. If another program on the
    // display held one of them, the later checks would mean little.
    ShortcutRecorderTest() {
        const auto failures = hotKeys.registerShortcuts(
            shortcuts.shortcuts(), [this] { ++rewriteSelectionPresses; }, [this] { ++quickRewritePresses; });
        EXPECT_TRUE(failures.isEmpty());
    }

    // The sheet deletes itself when closed, so callers hold it in a QPointer, which then turns
    // null. The field pointer set here belongs to the sheet and is valid only as long as it lives.
    ShortcutRecorderSheet* openSheet(ShortcutAction action = ShortcutAction::rewriteSelection) {
        auto* sheet = new ShortcutRecorderSheet(action, shortcuts);
        sheet->setAttribute(Qt::WA_DeleteOnClose);
        sheet->show();
        sheet->activateWindow();
        // xdotool types into whatever has the focus, so a key sent before the window is active and
        // the field focused would be lost to the recorder.
        EXPECT_TRUE(QTest::qWaitForWindowActive(sheet, conditionTimeoutMs));
        field = sheet->findChild<ShortcutCaptureField*>();
        EXPECT_TRUE(QTest::qWaitFor([this] { return field->hasFocus(); }, conditionTimeoutMs));
        return sheet;
    }

    // The condition is tested before any waiting, so one that already holds before the press
    // proves nothing. Callers need one that the press itself makes true.
    bool pressAndWait(const char* keys, const std::function<bool()>& condition) {
        return press(keys) && QTest::qWaitFor(condition, conditionTimeoutMs);
    }

    // The hot key works when pressing it runs its handler once more.
    bool rewriteSelectionFires(const char* keys) {
        // Counting from the current value lets the check be repeated within one test.
        const int before = rewriteSelectionPresses;
        return pressAndWait(keys, [&] { return rewriteSelectionPresses == before + 1; });
    }

    // The order of these members matters: the settings file lies in the folder, and the store uses
    // both the settings and the hot key service. Destruction runs the other way round.
    QTemporaryDir folder;
    QSettings settings{folder.filePath("settings.ini"), QSettings::IniFormat};
    HotKeyService hotKeys;
    ShortcutStore shortcuts{hotKeys, settings};
    ShortcutCaptureField* field = nullptr;
    int rewriteSelectionPresses = 0;
    int quickRewritePresses = 0;
};

TEST_F(ShortcutRecorderTest, ARecordedChordIsSavedGrabbedAndTheOldOneReleased) {
    QPointer sheet = openSheet();
    EXPECT_TRUE(shortcuts.isRecording());
    EXPECT_TRUE(hotKeys.activeShortcuts().isEmpty()) << "every hot key is off while recording";

    // The current shortcut reaches the recorder instead of starting a rewrite.
    ASSERT_TRUE(pressAndWait("ctrl+alt+r", [&] { return sheet->candidate().has_value(); }));
    EXPECT_EQ(sheet->candidate()->displayString(), QStringLiteral("Ctrl+Alt+R"));
    EXPECT_EQ(rewriteSelectionPresses, 0);

    // Waits for the key to be K, because a candidate from the previous press is already present.
    ASSERT_TRUE(pressAndWait("ctrl+alt+k", [&] { return sheet->candidate()->key == QLatin1String("K"); }));
    EXPECT_TRUE(sheet->canSave());
    // Return saves and closes, and the pointer turning null shows that the sheet has also been
    // deleted.
    ASSERT_TRUE(pressAndWait("Return", [&] { return sheet.isNull(); }));

    EXPECT_FALSE(shortcuts.isRecording());
    // The saved value is a JSON object keyed by action, here {"rewriteSelection": {"keyCode": 40,
    // "modifiers": 3}} among its entries.
    const QJsonObject stored =
        QJsonDocument::fromJson(settings.value(ShortcutStore::settingsKey).toByteArray())
            .object()
            .value(QStringLiteral("rewriteSelection"))
            .toObject();
    EXPECT_EQ(stored.value(QStringLiteral("keyCode")).toInt(), 40);
    EXPECT_EQ(stored.value(QStringLiteral("modifiers")).toInt(), 3);
    EXPECT_TRUE(rewriteSelectionFires("ctrl+alt+k"));
    // X refuses a second client the same combination, so this grab can succeed only if the hot key
    // service has let go of Ctrl+Alt+R.
    desktoptest::OtherXClient other;
    EXPECT_TRUE(other.grab(XK_r, xControlAlt)) << "the old combination is no longer held";
}

// A screen reader reads the field as a shortcut field whose value, as a text field's text, is the
// combination pressed; before one is pressed its description says it waits.
TEST_F(ShortcutRecorderTest, TheCapturedCombinationIsTheFieldsAccessibleValue) {
    QPointer sheet = openSheet();
    QAccessibleInterface* readAs = QAccessible::queryAccessibleInterface(field);
    EXPECT_EQ(readAs->role(), QAccessible::HotkeyField);
    EXPECT_EQ(readAs->text(QAccessible::Description), QStringLiteral("Waiting for shortcut"));
    ASSERT_NE(readAs->textInterface(), nullptr);
    EXPECT_EQ(readAs->textInterface()->characterCount(), 0);

    ASSERT_TRUE(pressAndWait("ctrl+alt+k", [&] { return sheet->candidate().has_value(); }));
    const QString keys = QStringLiteral("Ctrl+Alt+K");
    EXPECT_EQ(readAs->text(QAccessible::Value), keys);
    EXPECT_EQ(readAs->textInterface()->text(0, readAs->textInterface()->characterCount()), keys);
    // The keys are already read as the value, so having them in the description would have them
    // read twice.
    EXPECT_FALSE(readAs->text(QAccessible::Description).contains(keys));
    sheet->close();
}

TEST_F(ShortcutRecorderTest, RefusedCombinationsShowWhyAndKeepTheSheetOpen) {
    QPointer sheet = openSheet();
    struct Case {
        const char* keys;
        QString message;
        bool hasCandidate;
    };
    const QString twoModifiers = QStringLiteral("Use at least two modifiers with a letter or number.");
    const QString letterOrNumber = QStringLiteral("Use a letter from A–Z or a number from 0–9.");
    const std::vector<Case> cases{
        {"super+k", twoModifiers, true},
        {"Left", letterOrNumber, false},
        {"F5", letterOrNumber, false},
    };
    for (const Case& c : cases) {
        // Puts a combination that can be saved in place first, so that losing canSave() is due to
        // the refused key. Left and F5 share a message, so this step also separates their two
        // waits.
        ASSERT_TRUE(pressAndWait("ctrl+alt+1", [&] { return sheet->canSave(); })) << c.keys;
        ASSERT_TRUE(pressAndWait(c.keys, [&] { return sheet->errorMessage() == c.message; })) << c.keys;
        EXPECT_EQ(sheet->candidate().has_value(), c.hasCandidate) << c.keys;
        EXPECT_TRUE(field->hasWarning()) << c.keys;
        EXPECT_FALSE(sheet->canSave()) << c.keys;
    }
    EXPECT_EQ(field->accessibleDescription(), QStringLiteral("Waiting for shortcut"));

    // A modifier pressed alone does not wipe what was captured.
    ASSERT_TRUE(pressAndWait("ctrl+alt+1", [&] { return sheet->canSave(); }));
    // Nothing is expected to change, so there is no condition to wait for.
    ASSERT_TRUE(press("Shift_L"));
    QCoreApplication::processEvents();
    EXPECT_TRUE(sheet->canSave());

    // This combination belongs to the other rewrite action. The sheet takes it as a candidate, and
    // the clash is reported when Return tries to save it.
    ASSERT_TRUE(
        pressAndWait("ctrl+alt+shift+r", [&] { return sheet->candidate()->key == QLatin1String("R"); }));
    ASSERT_TRUE(pressAndWait("Return", [&] {
        return sheet->errorMessage() ==
               QStringLiteral("Choose a different shortcut for each rewrite action.");
    }));

    desktoptest::OtherXClient other;
    // Held until the end of the test, so the recorder's attempt to register Ctrl+Alt+J has to
    // fail.
    ASSERT_TRUE(other.grab(XK_j, xControlAlt));
    // The other client's grab takes the chord itself, so the candidate is handed over directly.
    sheet->handleCapture(GlobalShortcut{38, QStringLiteral("J"), GlobalShortcutModifiers(3)});
    ASSERT_TRUE(pressAndWait("Return", [&] {
        return sheet->errorMessage() ==
               QStringLiteral("That shortcut is already being used by the desktop or another app.");
    }));
    EXPECT_TRUE(sheet->isVisible());
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        const QDir dir(QStringLiteral(TAVLEN_SCREENSHOT_DIR));
        dir.mkpath(QStringLiteral("."));
        const QString name =
            appearance == Appearance::dark ? "recorder-error-dark.png" : "recorder-error-light.png";
        EXPECT_TRUE(sheet->grab().save(dir.filePath(name)));
    }
    ThemeAppearance::instance().setAppearance(Appearance::light);
    // After all the refusals the store still has the shortcut it started with.
    EXPECT_EQ(shortcuts.shortcut(ShortcutAction::rewriteSelection).displayString(),
              QStringLiteral("Ctrl+Alt+R"));
    sheet->close();
}

// However the sheet goes, the hot keys come back.
TEST_F(ShortcutRecorderTest, EveryWayOfClosingTurnsTheHotKeysBackOn) {
    // The first way goes through the X server and takes effect later; the others act directly.
    // Deleting the sheet sends no close event, so its destruction has to restore the hot keys as
    // well.
    const std::vector<std::pair<const char*, std::function<void(ShortcutRecorderSheet*)>>> closings{
        {"Escape", [](ShortcutRecorderSheet*) { ASSERT_TRUE(press("Escape")); }},
        {"Cancel",
         [](ShortcutRecorderSheet* sheet) {
             QTest::mouseClick(sheet->findChild<QWidget*>(QStringLiteral("recorderCancel")), Qt::LeftButton);
         }},
        {"window closed", [](ShortcutRecorderSheet* sheet) { sheet->close(); }},
        {"destroyed", [](ShortcutRecorderSheet* sheet) { delete sheet; }},
    };
    for (const auto& [name, close] : closings) {
        QPointer sheet = openSheet();
        close(sheet);
        // A closed sheet is hidden first and deleted later, so either state counts as gone.
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return sheet.isNull() || !sheet->isVisible(); }, conditionTimeoutMs))
            << name;
        EXPECT_FALSE(shortcuts.isRecording()) << name;
        // Pressing the key shows that the grab itself is back, which the recording flag alone
        // would not.
        EXPECT_TRUE(rewriteSelectionFires("ctrl+alt+r")) << name;
    }
}

}  // namespace
}  // namespace tavlen
