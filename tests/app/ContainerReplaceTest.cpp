// Replace and Undo Last Replace through the container, into our test editor: only a paste that
// was sent can be undone, so a failed one never sends an undo into the user's own typing.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>

#include "app/DesktopActionError.h"
#include "app/KeyablePanel.h"
#include "app/PopupController.h"
#include "app/SelectionService.h"
#include "tests/app/support/ContainerFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using namespace containertest;

using ContainerReplaceTest = ContainerTest;

bool holdShift(bool down) {
    return desktoptest::runTool(
        QStringLiteral("xdotool"),
        {down ? QStringLiteral("keydown") : QStringLiteral("keyup"), QStringLiteral("shift")});
}

TEST_F(ContainerReplaceTest, ReplaceAndUndoIntoAClosedWindowLeaveTheTextOnTheClipboard) {
    storeSession();
    auto container = startContainer();
    ASSERT_TRUE(container->authStore().user());
    auto editor =
        std::make_unique<desktoptest::TestEditor>(QStringLiteral("the window of this text will close"));
    const std::optional<X11WindowId> window = editor->waitUntilActive();
    ASSERT_TRUE(window);
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);

    container->replaceSelection(state.text());
    ASSERT_TRUE(waitForHud(QStringLiteral("Replace sent")));
    EXPECT_TRUE(editor->waitForText(state.text()));
    ASSERT_TRUE(container->lastReplace());
    EXPECT_EQ(container->lastReplace()->target, window);
    const QStringList replaced = menuItems(*container);
    EXPECT_EQ(replaced.value(2), QStringLiteral("Undo Last Replace"));
    ASSERT_EQ(container->recentHistorySessions().size(), 1);
    EXPECT_TRUE(replaced.contains(QStringLiteral("Recent Rewrites/Improve Prompt: ") +
                                  container->recentHistorySessions().first().title()))
        << replaced.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(replaced.contains(QStringLiteral("Recent Rewrites/Clear History")));

    // The window goes before the undo: nothing is typed anywhere else.
    editor.reset();
    container->undoLastReplace();
    EXPECT_FALSE(container->lastReplace());
    EXPECT_FALSE(menuItems(*container).contains(QStringLiteral("Undo Last Replace")));
    ASSERT_TRUE(waitForHud(desktopActionMessage(DesktopActionError::targetWindowGone)));

    // A replace into the closed window leaves the text on the clipboard and offers no undo.
    container->replaceSelection(state.text());
    ASSERT_TRUE(waitForHud(replaceFailureMessage(DesktopActionError::targetWindowGone)));
    EXPECT_EQ(QGuiApplication::clipboard()->text(), state.text());
    EXPECT_FALSE(container->lastReplace());
    EXPECT_FALSE(menuItems(*container).contains(QStringLiteral("Undo Last Replace")));
}

TEST_F(ContainerReplaceTest, AReplaceHeldUpByModifiersOffersNoUndo) {
    desktopTimings_.modifierReleaseTimeout = std::chrono::milliseconds(500);  // Shift stays down
    storeSession();
    auto container = startContainer();
    const QString original = QStringLiteral("typed while the shortcut keys were held");
    desktoptest::TestEditor editor(original);
    ASSERT_TRUE(editor.waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);

    ASSERT_TRUE(holdShift(true));
    container->replaceSelection(state.text());
    const bool refused = waitForHud(replaceFailureMessage(DesktopActionError::modifiersStillHeld));
    ASSERT_TRUE(holdShift(false));
    ASSERT_TRUE(refused) << hudMessage().toStdString();
    EXPECT_EQ(editor.text(), original);
    EXPECT_FALSE(container->lastReplace());
    EXPECT_FALSE(menuItems(*container).contains(QStringLiteral("Undo Last Replace")));

    // Once the keys are up the same Replace goes through, and only now can it be undone.
    container->replaceSelection(state.text());
    ASSERT_TRUE(waitForHud(QStringLiteral("Replace sent")));
    EXPECT_TRUE(editor.waitForText(state.text()));
    EXPECT_TRUE(menuItems(*container).contains(QStringLiteral("Undo Last Replace")));
    container->undoLastReplace();
    ASSERT_TRUE(waitForHud(QStringLiteral("Undid last replace")));
    EXPECT_TRUE(editor.waitForText(original));
}

// Two presses of Replace that both reach the preview, as a key bounce or a busy UI thread brings
// them: the preview takes one, and pastes once.
TEST_F(ContainerReplaceTest, ReplacePressedTwiceAtOncePastesOnce) {
    storeSession();
    auto container = startContainer();
    desktoptest::TestEditor editor(QStringLiteral("pressed twice, pasted once"));
    const std::optional<X11WindowId> window = editor.waitUntilActive();
    ASSERT_TRUE(window);
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);
    ASSERT_TRUE(QTest::qWaitFor([&] { return container->popupController().previewPanel()->holdsKeyboard(); },
                                timeoutMs));

    // xdotool ends before this process reads either press.
    ASSERT_TRUE(desktoptest::runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("key"), QStringLiteral("--delay"), QStringLiteral("0"),
                                      QStringLiteral("ctrl+Return"), QStringLiteral("ctrl+Return")}));
    ASSERT_TRUE(waitForHud(QStringLiteral("Replace sent")));
    // A paste waits for every paste asked for before it: once this one shows, a second Replace's
    // text would show before it.
    ASSERT_EQ(QCoro::waitFor(container->selectionService().replaceSelection(QStringLiteral("|"), window)),
              std::nullopt);
    EXPECT_TRUE(editor.waitForText(state.text() + QStringLiteral("|"))) << editor.text().toStdString();
}

// Undo Last Replace is on offer as soon as the editor has the pasted text, well before the paste
// is over (here: the editor leaves the text where it was written, never stops asking in time, and
// the clipboard never comes back); an undo asked for then waits for the paste.
TEST_F(ContainerReplaceTest, UndoIsOfferedAsSoonAsThePasteLands) {
    desktopTimings_.pasteReadSettle = std::chrono::hours(1);
    desktopTimings_.pasteRestoreDelay = std::chrono::hours(2);
    storeSession();
    auto container = startContainer();
    desktoptest::TestEditor editor(QStringLiteral("replaced and offered for undo at once"),
                                   {QStringLiteral("--paste-leaving-answer")});
    ASSERT_TRUE(editor.waitUntilActive());
    const RewriteState state = rewriteQuickly(*container);
    ASSERT_EQ(state.kind(), RewriteState::Kind::success);

    container->replaceSelection(state.text());
    ASSERT_TRUE(editor.waitForText(state.text()));
    EXPECT_TRUE(QTest::qWaitFor([&] { return container->lastReplace().has_value(); }, timeoutMs));
    EXPECT_TRUE(menuItems(*container).contains(QStringLiteral("Undo Last Replace")));
    EXPECT_NE(hudMessage(), QStringLiteral("Replace sent")) << "the paste was over already";
}

}  // namespace
