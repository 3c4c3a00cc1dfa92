#include "app/AccessibilityPermission.h"
#include "app/SelectionService.h"
#include "platform/AccessibilityStatus.h"
#include "tests/app/support/PatientDesktopTimings.h"
#include "tests/platform/tools/DesktopTestSupport.h"

#include <QClipboard>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QGuiApplication>
#include <QMap>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

namespace {

using namespace tavlen;
using apptest::patientDesktopTimings;
using apptest::patientDesktopTimingsBut;
using desktoptest::ClipboardOwner;
using desktoptest::conditionTimeoutMs;
using desktoptest::readClipboardTarget;
using desktoptest::readSelectionTarget;
using desktoptest::selectionTargets;
using desktoptest::TerminalWithShell;
using desktoptest::TestEditor;
using desktoptest::ThirdPartyEditor;

const QString terminalFlag = QStringLiteral("--terminal");

// Types the keys as one chord (`action` "key"), or only presses or releases them.
bool typeKeys(const QString& keys, const QString& action = QStringLiteral("key")) {
    return desktoptest::runTool(QStringLiteral("xdotool"), {action, keys});
}

// The user's clipboard before each test: text and an image of another application.
class SelectionServiceTest : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(userClipboard.waitUntilReady());
        ASSERT_TRUE(QTest::qWaitFor([] { return QGuiApplication::clipboard()->text() == userText; },
                                    conditionTimeoutMs));
    }

    // The user's clipboard is back: both formats, byte for byte, served by whoever owns it now.
    void expectUserClipboard() {
        EXPECT_EQ(readClipboardTarget(QStringLiteral("UTF8_STRING")), userText.toUtf8());
        EXPECT_EQ(readClipboardTarget(QStringLiteral("image/png")), userImage);
    }

    // The restore follows a replace on its own, after the restore delay.
    void waitForUserClipboard() {
        EXPECT_TRUE(QTest::qWaitFor(
            [] { return readClipboardTarget(QStringLiteral("UTF8_STRING")) == userText.toUtf8(); },
            conditionTimeoutMs));
        expectUserClipboard();
    }

    static inline const QString userText = QStringLiteral("the user's own clipboard");
    const QByteArray userImage = desktoptest::pngBytes();
    ClipboardOwner userClipboard{
        {{QStringLiteral("text/plain"), userText.toUtf8()}, {QStringLiteral("image/png"), userImage}}};
    SelectionService service{patientDesktopTimings()};
};

TEST_F(SelectionServiceTest, CapturesFromOurEditorAndRestoresTheClipboard) {
    TestEditor editor(QStringLiteral("Selected words\nover two lines"));
    ASSERT_TRUE(editor.waitUntilActive());
    EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()),
              QStringLiteral("Selected words\nover two lines"));
    expectUserClipboard();
}

// As written: a GTK editor copies line ends as CRLF in text/plain;charset=utf-8, and text/plain
// as ASCII with \uXXXX escapes.
TEST_F(SelectionServiceTest, CapturesFromAThirdPartyEditorAsWritten) {
    const QString written = QStringLiteral("text in a stranger's café\nover two lines ✓");
    ThirdPartyEditor editor(written);
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(editor.selectAll(written));
    EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()), written);
    expectUserClipboard();
}

TEST_F(SelectionServiceTest, ReadsTheAccessibilityBusWhenTheEditorIgnoresCopy) {
    // The copy never comes: its wait runs out.
    SelectionService unanswered(
        patientDesktopTimingsBut(&DesktopTimings::copyTimeout, std::chrono::milliseconds(300)));
    TestEditor editor(QStringLiteral("only readable through accessibility"),
                      {QStringLiteral("--ignore-copy")});
    ASSERT_TRUE(editor.waitUntilActive());
    EXPECT_EQ(QCoro::waitFor(unanswered.captureSelectedText()),
              QStringLiteral("only readable through accessibility"));
    EXPECT_EQ(editor.keyLog(), QStringList{QStringLiteral("Ctrl+C")});
    expectUserClipboard();
}

TEST_F(SelectionServiceTest, KeysWaitUntilTheUserReleasesTheModifiers) {
    TestEditor editor(QStringLiteral("held keys"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(desktoptest::runTool(QStringLiteral("xdotool"),
                                     {QStringLiteral("keydown"), QStringLiteral("shift")}));
    QCoro::Task<std::optional<QString>> capture = service.captureSelectedText();
    ASSERT_TRUE(
        desktoptest::runTool(QStringLiteral("xdotool"), {QStringLiteral("keyup"), QStringLiteral("shift")}));
    EXPECT_EQ(QCoro::waitFor(capture), QStringLiteral("held keys"));
    // Sent while Shift was down, the copy would have arrived as Ctrl+Shift+C.
    EXPECT_EQ(editor.keyLog(), QStringList{QStringLiteral("Ctrl+C")});
}

TEST_F(SelectionServiceTest, ReplaceThenUndoInOurEditor) {
    TestEditor editor(QStringLiteral("original words"));
    const std::optional<X11WindowId> target = editor.waitUntilActive();
    ASSERT_TRUE(target);
    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("rewritten words"), target)),
              std::nullopt);
    EXPECT_TRUE(editor.waitForText(QStringLiteral("rewritten words")));
    waitForUserClipboard();

    EXPECT_EQ(QCoro::waitFor(service.undo(target)), std::nullopt);
    EXPECT_TRUE(editor.waitForText(QStringLiteral("original words")));
}

// Undo right after a replace goes once the editor has read the pasted text, without waiting for
// the user's clipboard to come back; a capture behind them waits for that restore.
TEST_F(SelectionServiceTest, UndoGoesOnceThePasteIsReadAndTheRestoreStillFollows) {
    SelectionService quickUndo(
        patientDesktopTimingsBut(&DesktopTimings::pasteRestoreDelay, std::chrono::seconds(5)));
    TestEditor editor(QStringLiteral("original words"));
    const std::optional<X11WindowId> target = editor.waitUntilActive();
    ASSERT_TRUE(target);

    EXPECT_EQ(QCoro::waitFor(quickUndo.replaceSelection(QStringLiteral("rewritten words"), target)),
              std::nullopt);
    EXPECT_EQ(QCoro::waitFor(quickUndo.undo(target)), std::nullopt);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("rewritten words"))
        << "the undo went before the restore";
    // Had the undo overtaken the paste, the pasted text would have stayed.
    EXPECT_TRUE(editor.waitForText(QStringLiteral("original words")));

    const std::optional<QString> captured = QCoro::waitFor(quickUndo.captureSelectedText(*target));
    EXPECT_NE(captured.value_or(QString()), userText) << "the capture read the restore";
    expectUserClipboard();
}

// A target that reads the paste only after the restore delay (a busy machine) still gets the
// pasted text, not the user's clipboard, which comes back once the target has read it.
TEST_F(SelectionServiceTest, ATargetThatReadsThePasteLateStillGetsThePastedText) {
    // Over before any target can read the paste.
    SelectionService late(
        patientDesktopTimingsBut(&DesktopTimings::pasteRestoreDelay, std::chrono::milliseconds(0)));
    TestEditor editor(QStringLiteral("original words"));
    const std::optional<X11WindowId> target = editor.waitUntilActive();
    ASSERT_TRUE(target);

    EXPECT_EQ(QCoro::waitFor(late.replaceSelection(QStringLiteral("rewritten words"), target)), std::nullopt);
    EXPECT_TRUE(editor.waitForText(QStringLiteral("rewritten words")));
    waitForUserClipboard();
}

// However long the restore could wait, a paste is over once the editor has taken the text: our
// editor reads it in one request, mousepad in two formats one after the other. An editor that
// leaves the text where we wrote it has read it once it stops asking. An undo picked right then
// goes at once and finds the paste in place.
TEST_F(SelectionServiceTest, APasteIsReadOnceTheEditorTakesTheTextOrStopsAsking) {
    // An editor opened on a text, with the two calls the test needs of either kind.
    struct OpenEditor {
        std::function<std::optional<X11WindowId>()> activeWithTextSelected;
        std::function<bool(const QString&)> shows;
    };
    const auto ours = [](const QStringList& flags) {
        return [flags](const QString& text) {
            const auto editor = std::make_shared<TestEditor>(text, flags);
            return OpenEditor{[editor] { return editor->waitUntilActive(); },
                              [editor](const QString& expected) { return editor->waitForText(expected); }};
        };
    };
    const auto mousepad = [](const QString& text) {
        const auto editor = std::make_shared<ThirdPartyEditor>(text);
        return OpenEditor{[editor, text] {
                              const std::optional<X11WindowId> window = editor->waitUntilActive();
                              return window && editor->selectAll(text) ? window : std::nullopt;
                          },
                          [editor](const QString& expected) { return editor->saveAndWaitForText(expected); }};
    };
    struct Case {
        const char* editor;
        std::function<OpenEditor(const QString&)> open;
        std::chrono::milliseconds settle;
    };
    const std::vector<Case> cases{
        {"our editor", ours({}), std::chrono::hours(1)},
        {"mousepad", mousepad, std::chrono::hours(1)},
        {"an editor leaving the text in place", ours({QStringLiteral("--paste-leaving-answer")}),
         std::chrono::milliseconds(50)},
    };
    for (const Case& c : cases) {
        DesktopTimings timings = patientDesktopTimings();
        timings.pasteReadSettle = c.settle;
        timings.pasteRestoreDelay = std::chrono::hours(2);
        SelectionService pasting(timings);
        const OpenEditor editor = c.open(QStringLiteral("original words"));
        const std::optional<X11WindowId> target = editor.activeWithTextSelected();
        ASSERT_TRUE(target) << c.editor;

        QCoro::Task<std::optional<DesktopActionError>> replace =
            pasting.replaceSelection(QStringLiteral("rewritten words"), target);
        ASSERT_TRUE(QTest::qWaitFor([&] { return replace.isReady(); }, conditionTimeoutMs))
            << c.editor << ": the paste was not over";
        EXPECT_EQ(QCoro::waitFor(replace), std::nullopt) << c.editor;
        EXPECT_EQ(QCoro::waitFor(pasting.undo(target)), std::nullopt) << c.editor;
        EXPECT_TRUE(editor.shows(QStringLiteral("original words"))) << c.editor;
    }
}

// A hung application holding the user's clipboard neither stops the capture nor goes unmentioned.
TEST_F(SelectionServiceTest, ACapturePastAStoppedClipboardOwnerSaysTheClipboardWasLost) {
    // Hung before the service could copy it ahead.
    userClipboard.stop();
    SelectionService hurried(
        patientDesktopTimingsBut(&DesktopTimings::clipboardAnswerTimeout, std::chrono::milliseconds(300)));
    QSignalSpy notKept(&hurried, &SelectionService::clipboardNotKept);
    TestEditor editor(QStringLiteral("copied past a hung owner"));
    ASSERT_TRUE(editor.waitUntilActive());
    EXPECT_EQ(QCoro::waitFor(hurried.captureSelectedText()), QStringLiteral("copied past a hung owner"));
    ASSERT_EQ(notKept.size(), 1);
    EXPECT_FALSE(notKept.first().first().toBool()) << "nothing of the clipboard could be read";
}

// The copied text is read as soon as the editor takes the clipboard over, not at the next poll.
TEST_F(SelectionServiceTest, ACaptureReadsTheCopyWhenTheClipboardChanges) {
    DesktopTimings timings = patientDesktopTimings();
    timings.copyPollInterval = std::chrono::hours(1);
    timings.copyTimeout = std::chrono::hours(2);
    SelectionService woken(timings);
    TestEditor editor(QStringLiteral("read on the change"));
    ASSERT_TRUE(editor.waitUntilActive());
    QCoro::Task<std::optional<QString>> capture = woken.captureSelectedText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return capture.isReady(); }, conditionTimeoutMs));
    EXPECT_EQ(QCoro::waitFor(capture), QStringLiteral("read on the change"));
    expectUserClipboard();
}

// The application that took the copy hangs once asked for its text. The event loop goes on
// meanwhile (here it wakes the application), and the capture takes the text when it comes.
TEST_F(SelectionServiceTest, ACopyWhoseOwnerHangsOnItsTextLeavesTheEventLoopRunning) {
    // Shorter than the 5 s that Qt's own clipboard read waits on the thread: such a read outlasts it.
    SelectionService copying(patientDesktopTimingsBut(&DesktopTimings::copyTimeout, std::chrono::seconds(4)));
    TestEditor editor(QStringLiteral("the selection the copy does not come from"),
                      {QStringLiteral("--ignore-copy")});
    ASSERT_TRUE(editor.waitUntilActive());
    QCoro::Task<std::optional<QString>> capture = copying.captureSelectedText();
    ASSERT_TRUE(QTest::qWaitFor([&] { return editor.keyLog().contains(QStringLiteral("Ctrl+C")); },
                                conditionTimeoutMs));
    ClipboardOwner copied({{QStringLiteral("text/plain"), QByteArray("the copied text")}},
                          QStringLiteral("text/plain"));
    QTimer waker;
    QObject::connect(&waker, &QTimer::timeout, [&] {
        if (copied.isStopped())
            copied.resume();
    });
    waker.start(std::chrono::milliseconds(5));
    EXPECT_EQ(QCoro::waitFor(capture), QStringLiteral("the copied text"));
}

TEST_F(SelectionServiceTest, ReplaceThenUndoInAThirdPartyEditor) {
    ThirdPartyEditor editor(QStringLiteral("original words"));
    const std::optional<X11WindowId> target = editor.waitUntilActive();
    ASSERT_TRUE(target);
    ASSERT_TRUE(editor.selectAll(QStringLiteral("original words")));
    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("rewritten words"), target)),
              std::nullopt);
    EXPECT_TRUE(editor.saveAndWaitForText(QStringLiteral("rewritten words")));

    EXPECT_EQ(QCoro::waitFor(service.undo(target)), std::nullopt);
    EXPECT_TRUE(editor.saveAndWaitForText(QStringLiteral("original words")));
}

TEST_F(SelectionServiceTest, ContentWrittenWhileThePasteIsReadStaysOnTheClipboard) {
    TestEditor editor(QStringLiteral("words"));
    const std::optional<X11WindowId> target = editor.waitUntilActive();
    ASSERT_TRUE(target);
    // Another write right after the replace put its text on the clipboard (queued, so it lands
    // after the replace took note of its own write).
    QClipboard* clipboard = QGuiApplication::clipboard();
    QMetaObject::Connection once;
    once = QObject::connect(
        clipboard, &QClipboard::changed, clipboard,
        [&] {
            if (clipboard->text() != QStringLiteral("rewritten"))
                return;
            QObject::disconnect(once);
            clipboard->setText(QStringLiteral("written meanwhile"));
        },
        Qt::QueuedConnection);
    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("rewritten"), target)), std::nullopt);
    // A capture goes only after the replace's restore step, and puts back what it found.
    QCoro::waitFor(service.captureSelectedText(*target));
    EXPECT_EQ(readClipboardTarget(QStringLiteral("UTF8_STRING")), QByteArray("written meanwhile"));
    EXPECT_NE(readClipboardTarget(QStringLiteral("image/png")), std::optional(userImage));
}

TEST_F(SelectionServiceTest, ReplaceBringsBackTheTargetFromAnotherWindow) {
    TestEditor target(QStringLiteral("first window"));
    const std::optional<X11WindowId> targetWindow = target.waitUntilActive();
    ASSERT_TRUE(targetWindow);
    TestEditor other(QStringLiteral("second window"));
    ASSERT_TRUE(other.waitUntilActive());

    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("pasted"), targetWindow)), std::nullopt);
    EXPECT_TRUE(target.waitForText(QStringLiteral("pasted")));
    EXPECT_EQ(other.text(), QStringLiteral("second window"));
}

TEST_F(SelectionServiceTest, AReplaceForAClosedWindowTypesIntoNoOtherWindow) {
    TestEditor closed(QStringLiteral("closing"));
    const std::optional<X11WindowId> gone = closed.waitUntilActive();
    ASSERT_TRUE(gone);
    TestEditor bystander(QStringLiteral("bystander text"));
    ASSERT_TRUE(bystander.waitUntilActive());
    closed.close();

    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("must not land"), gone)),
              DesktopActionError::targetWindowGone);
    EXPECT_EQ(QGuiApplication::clipboard()->text(), QStringLiteral("must not land"));
    // A key typed now replaces the bystander's untouched selection; after a stray paste it would
    // have been appended to the pasted text instead.
    ASSERT_TRUE(typeKeys(QStringLiteral("x")));
    EXPECT_TRUE(bystander.waitForText(QStringLiteral("x")));
}

// A terminal with clipboard keys: its selection is read from the primary selection it holds, with
// no key; when another client holds that, with Ctrl+Shift+C. It pastes with Ctrl+Shift+V and gets
// no undo.
TEST_F(SelectionServiceTest, TerminalsGetShiftedKeysAndNoUndo) {
    TestEditor terminal(QStringLiteral("echo hello"), {terminalFlag});
    const std::optional<X11WindowId> target = terminal.waitUntilActive();
    ASSERT_TRUE(target);
    ASSERT_TRUE(QTest::qWaitFor(
        [] {
            return readSelectionTarget(QStringLiteral("primary"), QStringLiteral("UTF8_STRING")) ==
                   QByteArray("echo hello");
        },
        conditionTimeoutMs));
    EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()), QStringLiteral("echo hello"));
    EXPECT_TRUE(terminal.keyLog().isEmpty()) << terminal.keyLog().join('|').toStdString();
    QGuiApplication::clipboard()->setText(QStringLiteral("selected elsewhere"), QClipboard::Selection);
    EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()), QStringLiteral("echo hello"));

    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("echo bye"), target)), std::nullopt);
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("echo bye")));

    EXPECT_EQ(QCoro::waitFor(service.undo(target)), DesktopActionError::undoUnavailableInTerminal);
    // The next paste queues behind anything sent before it, so the log is complete once it shows.
    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("!"), target)), std::nullopt);
    EXPECT_TRUE(terminal.waitForText(QStringLiteral("echo bye!")));
    EXPECT_EQ(terminal.keyLog(), (QStringList{QStringLiteral("Ctrl+Shift+C"), QStringLiteral("Ctrl+Shift+V"),
                                              QStringLiteral("Ctrl+Shift+V")}));
}

// xterm and urxvt have no clipboard keys: Ctrl+Shift+C reaches xterm's program as an interrupt
// and urxvt's as a typed ^L, Ctrl+Shift+V as ^V. The line selected with the mouse is read from the
// primary selection without a key, the new text goes to the program through that selection with
// Shift+Insert and nothing else, an undo is refused, and the clipboard and the primary selection
// come back with every target they offered. Before the paste the terminal has seen a shortcut's
// Ctrl and Shift go down, which urxvt takes for the start of a keycap picture, and come up, or not
// (the shortcut's owner took them).
TEST_F(SelectionServiceTest, TerminalsWithoutClipboardKeysGetNoControlCharacter) {
    const QString line = QStringLiteral("selected with the mouse");
    const auto releasedInSight = [] {
        return typeKeys(QStringLiteral("ctrl+shift"), QStringLiteral("keyup"));
    };
    const auto releasedOutOfSight = [] {
        desktoptest::OtherXClient shortcutOwner;
        if (!shortcutOwner.grabKeyboard())
            return false;
        const bool released = typeKeys(QStringLiteral("ctrl+shift"), QStringLiteral("keyup"));
        shortcutOwner.releaseKeyboard();
        return released;
    };
    for (const QString& program : {QStringLiteral("xterm"), QStringLiteral("urxvt")}) {
        for (const auto& [seen, releaseShortcut] :
             {std::pair{"released in sight", std::function<bool()>(releasedInSight)},
              std::pair{"released out of sight", std::function<bool()>(releasedOutOfSight)}}) {
            SCOPED_TRACE(program.toStdString() + ", shortcut " + seen);
            TerminalWithShell terminal(program, line);
            const std::optional<X11WindowId> target = terminal.waitUntilActive();
            ASSERT_TRUE(target);
            ASSERT_TRUE(terminal.selectLineWithMouse());
            QMap<QString, QByteArray> primary = selectionTargets(QStringLiteral("primary"));
            // xterm's own window, which goes with it, is not kept.
            primary.remove(QStringLiteral("CLIENT_WINDOW"));

            EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()), line + QLatin1Char('\n'));
            ASSERT_TRUE(typeKeys(QStringLiteral("ctrl+shift"), QStringLiteral("keydown")));
            ASSERT_TRUE(releaseShortcut());
            EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("typed back"), target)),
                      std::nullopt);
            ASSERT_TRUE(typeKeys(QStringLiteral("Return")));
            EXPECT_TRUE(terminal.waitForLinesRead({QStringLiteral("typed back")}))
                << terminal.linesRead().join('|').toStdString();
            EXPECT_EQ(QCoro::waitFor(service.undo(target)), DesktopActionError::undoUnavailableInTerminal);
            waitForUserClipboard();
            EXPECT_EQ(selectionTargets(QStringLiteral("primary")), primary);
            EXPECT_EQ(terminal.interrupts(), 0);
        }
    }
}

// An xterm told to select to the clipboard makes the line selected with the mouse the clipboard
// and leaves the primary selection alone: the capture reads the line there, still without a key,
// and Shift+Insert pastes from there.
TEST_F(SelectionServiceTest, AnXtermThatSelectsToTheClipboardIsReadFromTheClipboard) {
    const QString line = QStringLiteral("selected to the clipboard");
    TerminalWithShell terminal(QStringLiteral("xterm"), line,
                               {QStringLiteral("-xrm"), QStringLiteral("XTerm*selectToClipboard: true")});
    const std::optional<X11WindowId> target = terminal.waitUntilActive();
    ASSERT_TRUE(target);
    ASSERT_TRUE(terminal.selectLineWithMouse(QStringLiteral("clipboard")));

    EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()), line + QLatin1Char('\n'));
    EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("typed back"), target)), std::nullopt);
    ASSERT_TRUE(typeKeys(QStringLiteral("Return")));
    EXPECT_TRUE(terminal.waitForLinesRead({QStringLiteral("typed back")}))
        << terminal.linesRead().join('|').toStdString();
    EXPECT_EQ(terminal.interrupts(), 0);
}

TEST_F(SelectionServiceTest, ACaptureWaitsForTheReplaceBeforeItAndNeverReadsItsClipboard) {
    // Nothing is left selected to copy: the copy's wait runs out.
    SelectionService queued(
        patientDesktopTimingsBut(&DesktopTimings::copyTimeout, std::chrono::milliseconds(300)));
    TestEditor editor(QStringLiteral("alpha"));
    const std::optional<X11WindowId> target = editor.waitUntilActive();
    ASSERT_TRUE(target);

    QCoro::Task<std::optional<DesktopActionError>> replace =
        queued.replaceSelection(QStringLiteral("beta"), target);
    const std::optional<QString> captured = QCoro::waitFor(queued.captureSelectedText(*target));
    // The paste left no selection behind; "alpha" would mean the capture ran first, the user's
    // text that it read the clipboard that the replace put back.
    EXPECT_TRUE(!captured || captured->isEmpty()) << qPrintable(captured.value_or(QString()));
    EXPECT_EQ(QCoro::waitFor(replace), std::nullopt);
    EXPECT_TRUE(editor.waitForText(QStringLiteral("beta")));
    expectUserClipboard();
}

// Every target the clipboard's owner offered answers after a capture, a replace and an undo as it
// did before, with the same bytes: a GTK editor's text in its X names and MIME types (the X names
// hold the text as written, text/plain has it in ASCII with escapes), the editor's own targets, and
// an owner that offers UTF-8 text by MIME type and X name without a bare text/plain.
TEST_F(SelectionServiceTest, EveryTargetTheOwnerOfferedComesBackAsItAnswered) {
    struct Case {
        const char* owner;
        std::function<std::shared_ptr<void>()> takeClipboard;
    };
    const QString written = QStringLiteral("café déjà vu\nsecond line ✓");
    const std::vector<Case> cases{
        {"mousepad",
         [&]() -> std::shared_ptr<void> {
             auto editor = std::make_shared<ThirdPartyEditor>(written);
             if (!editor->waitUntilActive() || !editor->selectAll(written) ||
                 !typeKeys(QStringLiteral("ctrl+c")) ||
                 !QTest::qWaitFor(
                     [&] { return readClipboardTarget(QStringLiteral("UTF8_STRING")) == written.toUtf8(); },
                     conditionTimeoutMs))
                 return nullptr;
             return editor;
         }},
        {"an owner of X targets",
         []() -> std::shared_ptr<void> {
             auto owner = std::make_shared<ClipboardOwner>(
                 QList<std::pair<QString, QByteArray>>{
                     {QStringLiteral("text/plain;charset=utf-8"), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                                             "e\r\nzwei")},
                     {QStringLiteral("UTF8_STRING"), QByteArray("Gr\xc3\xbc\xc3\x9f"
                                                                "e\nzwei")},
                     {QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"),
                      QByteArray("\x00\x11\x22\x33\x44\x55\x66\x77", 8)},
                     {QStringLiteral("TAVLEN_CUSTOM_TARGET"), QByteArray("custom")}},
                 QString(), ClipboardOwner::Offers::exactTargets);
             return owner->waitUntilReady() ? owner : nullptr;
         }},
    };
    for (const Case& c : cases) {
        const std::shared_ptr<void> owner = c.takeClipboard();
        ASSERT_TRUE(owner) << c.owner;
        const QMap<QString, QByteArray> offered = selectionTargets();
        ASSERT_TRUE(offered.contains(QStringLiteral("UTF8_STRING"))) << c.owner;
        TestEditor editor(QStringLiteral("selected words"));
        const std::optional<X11WindowId> target = editor.waitUntilActive();
        ASSERT_TRUE(target) << c.owner;

        EXPECT_EQ(QCoro::waitFor(service.captureSelectedText()), QStringLiteral("selected words")) << c.owner;
        EXPECT_EQ(selectionTargets(), offered) << c.owner << ": after the capture";
        EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("rewritten"), target)),
                  std::nullopt);
        EXPECT_TRUE(editor.waitForText(QStringLiteral("rewritten"))) << c.owner;
        EXPECT_TRUE(QTest::qWaitFor([&] { return selectionTargets() == offered; }, conditionTimeoutMs))
            << c.owner << ": after the replace";
        EXPECT_EQ(QCoro::waitFor(service.undo(target)), std::nullopt);
        EXPECT_TRUE(editor.waitForText(QStringLiteral("selected words"))) << c.owner;
        EXPECT_EQ(selectionTargets(), offered) << c.owner << ": after the undo";
    }
}

// A large clipboard of another application is copied as soon as that application takes it, not
// when a capture or a replace comes, whose keys would wait for it; and it comes back whole.
TEST_F(SelectionServiceTest, ALargeClipboardIsCopiedWhenItsOwnerTakesItNotWhenACaptureOrReplaceComes) {
    QByteArray image(8 * 1024 * 1024, Qt::Uninitialized);
    QRandomGenerator(11).fillRange(reinterpret_cast<quint32*>(image.data()), image.size() / 4);
    struct Case {
        const char* operation;
        std::function<void(X11WindowId, TestEditor&)> run;
    };
    const std::vector<Case> cases{
        {"capture",
         [&](X11WindowId target, TestEditor&) {
             EXPECT_EQ(QCoro::waitFor(service.captureSelectedText(target)), QStringLiteral("selected words"));
         }},
        {"replace",
         [&](X11WindowId target, TestEditor& editor) {
             EXPECT_EQ(QCoro::waitFor(service.replaceSelection(QStringLiteral("rewritten"), target)),
                       std::nullopt);
             EXPECT_TRUE(editor.waitForText(QStringLiteral("rewritten")));
             // Put back after the restore delay.
             EXPECT_TRUE(QTest::qWaitFor(
                 [] {
                     return readClipboardTarget(QStringLiteral("UTF8_STRING")) ==
                            QByteArray("a large clipboard");
                 },
                 conditionTimeoutMs));
         }},
    };
    // The copy made ahead of the clipboard before has asked for its last format: none of its
    // requests can reach the next owner.
    ASSERT_TRUE(userClipboard.waitUntilAsked(QStringLiteral("image/png")));
    for (const Case& c : cases) {
        ClipboardOwner large({{QStringLiteral("text/plain"), QByteArray("a large clipboard")},
                              {QStringLiteral("image/png"), image}});
        ASSERT_TRUE(large.waitUntilReady());
        EXPECT_TRUE(large.waitUntilAsked(QStringLiteral("image/png"))) << c.operation << ": not copied ahead";
        TestEditor editor(QStringLiteral("selected words"));
        const std::optional<X11WindowId> target = editor.waitUntilActive();
        ASSERT_TRUE(target);

        c.run(*target, editor);
        EXPECT_EQ(large.timesAsked(QStringLiteral("image/png")), 1) << c.operation << " copied it again";
        EXPECT_TRUE(readClipboardTarget(QStringLiteral("image/png")) == image) << c.operation;
    }
}

// A desktop whose accessibility bus is not running yet (the probe's own D-Bus session): the copy
// needs no bus, so the app is trusted from its first moment and captures at once, and it starts
// the bus for its fallback meanwhile.
TEST(AccessibilityPermission, TrustedAndCapturingBeforeTheAccessibilityBusRunsWhichItStarts) {
    TestEditor editor(QStringLiteral("copied without the accessibility bus"));
    ASSERT_TRUE(editor.waitUntilActive());
    QTemporaryDir runtime;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // Without DISPLAY the bus that D-Bus starts leaves the shared test display's address alone.
    for (const char* name :
         {"DISPLAY", "AT_SPI_BUS_ADDRESS", "QT_ACCESSIBILITY", "QT_LINUX_ACCESSIBILITY_ALWAYS_ON"})
        environment.remove(QString::fromLatin1(name));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    QProcess probe;
    probe.setProcessEnvironment(environment);
    probe.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    probe.start(
        QStringLiteral("dbus-run-session"),
        {QStringLiteral("--"), QStringLiteral(TAVLEN_TEST_ACCESSIBILITY), qEnvironmentVariable("DISPLAY")});
    ASSERT_TRUE(QTest::qWaitFor([&] { return probe.state() == QProcess::NotRunning; }, conditionTimeoutMs));
    EXPECT_EQ(QString::fromUtf8(probe.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts),
              (QStringList{QStringLiteral("bus-before 0"), QStringLiteral("trusted 1"),
                           QStringLiteral("captured copied without the accessibility bus"),
                           QStringLiteral("bus-after 1")}));
}

TEST(AccessibilityPermission, PromptSwitchesTheDesktopsAccessibilityOn) {
    const auto isEnabled = [] {
        const QDBusMessage reply = QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Get"))
            << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled"));
        return reply.arguments().value(0).value<QDBusVariant>().variant().toBool();
    };
    const bool wasEnabled = isEnabled();
    const auto restore = qScopeGuard([&] {
        QDBusConnection::sessionBus().call(
            QDBusMessage::createMethodCall(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                                           QStringLiteral("org.freedesktop.DBus.Properties"),
                                           QStringLiteral("Set"))
            << QStringLiteral("org.a11y.Status") << QStringLiteral("IsEnabled")
            << QVariant::fromValue(QDBusVariant(wasEnabled)));
    });
    AccessibilityStatus status;
    status.requestAccess();
    EXPECT_TRUE(QTest::qWaitFor(isEnabled, conditionTimeoutMs));
}

}  // namespace
