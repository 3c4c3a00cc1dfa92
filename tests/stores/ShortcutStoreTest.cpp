/*
 * Checks how a ShortcutStore loads, validates, registers, saves and resets its pair of shortcuts.
 * The fixture's tests build the store on a temporary settings file and a hot-key recorder, so its
 * effects show up as stored bytes on one side and recorded calls and registrations on the other.
 * An update goes through validation, then registration, then saving; the tests stop it at one
 * stage and check that the later ones left no trace. A second store on the same settings plays a
 * relaunch.
 */
#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>

#include "stores/ShortcutStore.h"
#include "tests/stores/RecordingHotKeys.h"

namespace tavlen {
namespace {

// Builds a shortcut without checking it, so the tests can also make invalid ones. Modifiers 3 mean
// Ctrl+Alt: the default Ctrl+Alt+R is stored with 3.
GlobalShortcut combo(std::uint32_t keyCode, const char* key, std::uint8_t modifiers) {
    return GlobalShortcut{keyCode, QString::fromLatin1(key), GlobalShortcutModifiers(modifiers)};
}

class ShortcutStoreTest : public testing::Test {
protected:
    QByteArray storedValue() { return settings.value(ShortcutStore::settingsKey).toByteArray(); }

    // Declared before the settings, whose file path comes from it. Members are destroyed in
    // reverse, so the settings write their last changes while the directory still exists.
    QTemporaryDir dir;
    QSettings settings{dir.filePath("settings.ini"), QSettings::IniFormat};
    RecordingHotKeys hotKeys;
};

TEST_F(ShortcutStoreTest, LoadsAValidStoredPairAndFallsBackToTheDefaultsOtherwise) {
    const ShortcutMap custom{{ShortcutAction::rewriteSelection, combo(17, "T", 3)},
                             {ShortcutAction::quickRewrite, combo(18, "1", 12)}};
    struct Case {
        const char* name;
        std::optional<QByteArray> stored;
        ShortcutMap expected;
    };
    // One bad entry discards the whole pair: with modifiers 1 on rewriteSelection, the valid
    // quickRewrite beside it is not kept either. The valid pair lists its members in varying
    // order, since the order in the JSON must not matter.
    const Case cases[] = {
        {"nothing stored", std::nullopt, ShortcutStore::defaultShortcuts()},
        {"valid pair",
         R"({"quickRewrite":{"keyCode":18,"key":"1","modifiers":12},"rewriteSelection":{"key":"T","keyCode":17,"modifiers":3}})",
         custom},
        {"same combination twice",
         R"({"rewriteSelection":{"keyCode":17,"key":"T","modifiers":3},"quickRewrite":{"keyCode":17,"key":"T","modifiers":3}})",
         ShortcutStore::defaultShortcuts()},
        {"single modifier",
         R"({"rewriteSelection":{"keyCode":17,"key":"T","modifiers":1},"quickRewrite":{"keyCode":18,"key":"1","modifiers":12}})",
         ShortcutStore::defaultShortcuts()},
        {"key not matching its code",
         R"({"rewriteSelection":{"keyCode":17,"key":"R","modifiers":3},"quickRewrite":{"keyCode":18,"key":"1","modifiers":12}})",
         ShortcutStore::defaultShortcuts()},
        {"one action missing", R"({"rewriteSelection":{"keyCode":17,"key":"T","modifiers":3}})",
         ShortcutStore::defaultShortcuts()},
        {"not JSON", "garbage", ShortcutStore::defaultShortcuts()},
    };
    for (const Case& c : cases) {
        // The settings outlive each pass of the loop, so a value left by one case would be loaded
        // by the next.
        settings.clear();
        if (c.stored) {
            settings.setValue(ShortcutStore::settingsKey, *c.stored);
        }
        ShortcutStore store(hotKeys, settings);
        EXPECT_EQ(store.shortcuts(), c.expected) << c.name;
        // Loading never writes: a rejected value stays until the next change replaces it.
        EXPECT_EQ(settings.contains(ShortcutStore::settingsKey), c.stored.has_value()) << c.name;
    }
    EXPECT_TRUE(hotKeys.calls.isEmpty());
}

TEST_F(ShortcutStoreTest, DefaultsAreControlAltRAndControlAltShiftR) {
    ShortcutStore store(hotKeys, settings);
    EXPECT_EQ(store.shortcut(ShortcutAction::rewriteSelection).displayString(), "Ctrl+Alt+R");
    EXPECT_EQ(store.shortcut(ShortcutAction::quickRewrite).displayString(), "Ctrl+Alt+Shift+R");
}

TEST_F(ShortcutStoreTest, UpdateChecksValidityAndDuplicatesBeforeRegistering) {
    ShortcutStore store(hotKeys, settings);
    const GlobalShortcut selection = store.shortcut(ShortcutAction::rewriteSelection);
    struct Case {
        GlobalShortcut shortcut;
        ShortcutAction action;
        std::optional<ShortcutValidationError> error;
    };
    // The first case is valid in itself and clashes only with the other action. The second has the
    // right key for code 15 but a single modifier; the third has two modifiers but pairs code 15,
    // which is R, with T.
    const Case cases[] = {
        {selection, ShortcutAction::quickRewrite, ShortcutValidationError::duplicate},
        {combo(15, "R", 1), ShortcutAction::quickRewrite, ShortcutValidationError::requiresTwoModifiers},
        {combo(15, "T", 3), ShortcutAction::quickRewrite, ShortcutValidationError::unsupportedKey},
    };
    for (const Case& c : cases) {
        const std::optional<ShortcutUpdateError> result = store.updateShortcut(c.shortcut, c.action);
        ASSERT_TRUE(result);
        EXPECT_EQ(*result, ShortcutUpdateError::validation(*c.error));
        EXPECT_EQ(result->errorDescription(), shortcutValidationMessage(*c.error));
    }
    EXPECT_EQ(store.shortcuts(), ShortcutStore::defaultShortcuts());
    EXPECT_TRUE(hotKeys.calls.isEmpty());
    EXPECT_FALSE(settings.contains(ShortcutStore::settingsKey));

    // An action may be given the combination it already has.
    EXPECT_EQ(store.updateShortcut(selection, ShortcutAction::rewriteSelection), std::nullopt);
}

TEST_F(ShortcutStoreTest, ASuccessfulUpdateIsRegisteredAndStoredAsCompactJsonBytes) {
    {
        ShortcutStore store(hotKeys, settings);
        QSignalSpy changed(&store, &ShortcutStore::shortcutsChanged);
        EXPECT_EQ(store.updateShortcut(combo(17, "T", 10), ShortcutAction::quickRewrite), std::nullopt);
        EXPECT_EQ(changed.count(), 1);
        EXPECT_EQ(hotKeys.registered.value(ShortcutAction::quickRewrite), combo(17, "T", 10));
        // QJsonObject keeps its keys sorted, which makes the text predictable: quickRewrite before
        // rewriteSelection, key before keyCode. Both actions are written although one changed, as
        // a stored value lacking either would be rejected on loading.
        EXPECT_EQ(storedValue(), R"({"quickRewrite":{"key":"T","keyCode":17,"modifiers":10},)"
                                 R"("rewriteSelection":{"key":"R","keyCode":15,"modifiers":3}})");
        settings.sync();
    }
    QSettings reopened(dir.filePath("settings.ini"), QSettings::IniFormat);
    EXPECT_EQ(reopened.value(ShortcutStore::settingsKey).typeId(), QMetaType::QByteArray);
    ShortcutStore relaunched(hotKeys, reopened);
    EXPECT_EQ(relaunched.shortcut(ShortcutAction::quickRewrite), combo(17, "T", 10));
}

TEST_F(ShortcutStoreTest, ARegistrationFailureKeepsTheOldShortcutAndIsShownUntilASuccess) {
    ShortcutStore store(hotKeys, settings);
    // Combinations are marked as taken by their display text, so this blocks combo(17, "T", 3),
    // whose modifiers 3 read as Ctrl+Alt.
    hotKeys.taken = {"Ctrl+Alt+T"};
    const std::optional<ShortcutUpdateError> failed =
        store.updateShortcut(combo(17, "T", 3), ShortcutAction::quickRewrite);
    const QString inUse = "That shortcut is already being used by the desktop or another app.";
    ASSERT_TRUE(failed);
    EXPECT_EQ(*failed, ShortcutUpdateError::registration(inUse));
    EXPECT_EQ(store.shortcuts(), ShortcutStore::defaultShortcuts());
    EXPECT_FALSE(settings.contains(ShortcutStore::settingsKey));
    EXPECT_EQ(store.registrationErrors(),
              (ShortcutRegistrationErrors{{ShortcutAction::quickRewrite, inUse}}));

    EXPECT_EQ(store.updateShortcut(combo(16, "Y", 3), ShortcutAction::quickRewrite), std::nullopt);
    EXPECT_TRUE(store.registrationErrors().isEmpty());
}

TEST_F(ShortcutStoreTest, ResetRegistersTheDefaultsAllOrNothing) {
    settings.setValue(ShortcutStore::settingsKey,
                      R"({"rewriteSelection":{"keyCode":17,"key":"T","modifiers":3},)"
                      R"("quickRewrite":{"keyCode":18,"key":"1","modifiers":12}})");
    ShortcutStore store(hotKeys, settings);
    const ShortcutMap custom = store.shortcuts();

    // Only the quickRewrite default is taken. Ctrl+Alt+R is free, yet it must not be adopted
    // alone: the custom pair stays whole and the error names just the action that failed.
    hotKeys.taken = {"Ctrl+Alt+Shift+R"};
    const std::optional<ShortcutUpdateError> failed = store.resetToDefaults();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->errorDescription(), "The shortcut could not be registered (error -1).");
    EXPECT_EQ(store.shortcuts(), custom);
    EXPECT_EQ(store.registrationErrors().keys(), QList<ShortcutAction>{ShortcutAction::quickRewrite});

    hotKeys.taken.clear();
    EXPECT_EQ(store.resetToDefaults(), std::nullopt);
    EXPECT_EQ(store.shortcuts(), ShortcutStore::defaultShortcuts());
    EXPECT_TRUE(store.registrationErrors().isEmpty());
    // It takes two checks to show that the defaults were saved. A relaunched store would load the
    // custom pair if the old value had stayed, but would also show the defaults if the key had
    // merely been removed, which the last line rules out.
    ShortcutStore relaunched(hotKeys, settings);
    EXPECT_EQ(relaunched.shortcuts(), ShortcutStore::defaultShortcuts());
    EXPECT_TRUE(settings.contains(ShortcutStore::settingsKey));
}

TEST_F(ShortcutStoreTest, RecordingSwitchesTheHotKeysOffAndBackOn) {
    ShortcutStore store(hotKeys, settings);
    // Ending a recording that never began must not register anything.
    store.endRecording();
    EXPECT_TRUE(hotKeys.calls.isEmpty());

    // Planted for the action that will register successfully, to show that endRecording() replaces
    // the whole error map instead of adding to it.
    store.setRegistrationErrors({{ShortcutAction::rewriteSelection, "old failure"}});
    store.beginRecording();
    // The second call has no effect, so the hot keys are unregistered once.
    store.beginRecording();
    EXPECT_TRUE(store.isRecording());
    EXPECT_EQ(hotKeys.calls, QStringList{"unregisterAll"});

    // Unlike a reset, switching back on is not all or nothing: rewriteSelection is registered
    // although quickRewrite fails.
    hotKeys.taken = {"Ctrl+Alt+Shift+R"};
    store.endRecording();
    EXPECT_FALSE(store.isRecording());
    EXPECT_EQ(hotKeys.calls, (QStringList{"unregisterAll", "registerAll"}));
    EXPECT_EQ(hotKeys.registered.keys(), QList<ShortcutAction>{ShortcutAction::rewriteSelection});
    EXPECT_EQ(store.registrationErrors(),
              (ShortcutRegistrationErrors{
                  {ShortcutAction::quickRewrite, "The shortcut could not be registered (error 7)."}}));
}

TEST(HotKeyRegistrationErrorTest, Texts) {
    // With the last field true the text tells of the lost previous shortcut and leaves out the
    // code -9878; with false it prints the code, even when it is 0.
    EXPECT_EQ((HotKeyRegistrationError{ShortcutAction::quickRewrite, -9878, true}.errorDescription()),
              "The shortcut could not be registered, and the previous shortcut could not be restored. Choose "
              "another shortcut.");
    EXPECT_EQ((HotKeyRegistrationError{ShortcutAction::quickRewrite, 0, false}.errorDescription()),
              "The shortcut could not be registered (error 0).");
}

}  // namespace
}  // namespace tavlen
