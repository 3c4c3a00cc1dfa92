/*
 * Builds the rewrite preview in each of its states and checks what it shows, which callbacks its
 * buttons and keys reach, and what survives an update or a reopening. Preview ties a view to a
 * manual clock, a host that records the keys the view passes on, and a log its callbacks write to.
 * A test feeds states in through apply() or open(), then reads the widgets or the log. Helpers
 * turn buttons and whole views into text, so that a mismatch is readable in the failure message.
 */
#include "model/CharacterCount.h"
#include "tests/ui/KeyRecorder.h"
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/PanelCard.h"
#include "ui/kit/Shimmer.h"
#include "ui/kit/ShortcutLabel.h"
#include "ui/kit/SymbolLabel.h"
#include "ui/kit/TextPieces.h"
#include "ui/panels/RetoneChip.h"
#include "ui/panels/RewritePreviewView.h"
#include "ui/panels/StreamingText.h"
#include "ui/panels/TextPane.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QLabel>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTest>
#include <QTextBlock>

namespace tavlen {
namespace {

using Tone = RewriteTone;
using Kind = RewriteState::Kind;

// "Grüße 👍🏽!" is 8 user-perceived characters: the thumb and its skin tone count once.
const QString original = QStringLiteral("Grüße 👍🏽!");

struct Calls {
    QStringList log;
};

// Callbacks that write what they are called with to `log`.
RewritePreviewView::Callbacks loggingTo(QStringList& log) {
    // The callbacks are matched to the fields of Callbacks by position, so a reordering there has
    // to be repeated here. They hold `log` by reference, so it must outlive any call the view
    // makes.
    return {[&log](const QString& t) { log << "replace:" + t; },
            [&log] { log << "regenerate"; },
            [&log] { log << "cancel"; },
            [&log](const QString& t) { log << "copy:" + t; },
            [&log] { log << "upgrade"; },
            [&log](Tone t) { log << "retone:" + rawValue(t); },
            [&log] { log << "log in"; }};
}

// Order matters: the digit keys and the chip tips count from 1 along this list, so polish is 1,
// casual is 2 and concise is 3.
const QList<Tone> previewTones{Tone::polish, Tone::casual, Tone::concise};

struct Preview {
    // For tests that vary only the state: the original text is the 8-character one and the current
    // tone is casual.
    explicit Preview(RewriteState state, QList<Tone> tones = previewTones)
        : Preview({original, Tone::casual, std::move(state), std::move(tones)}) {}
    explicit Preview(RewritePreviewView::Content content) {
        view = new RewritePreviewView(std::move(content), loggingTo(log), &host, clock);
        host.show();
    }
    // Sends the press straight to the view and returns once it has been handled, so the tests can
    // read the log right after and don't depend on which widget has the focus.
    void key(int key, Qt::KeyboardModifiers modifiers = {}, const QString& text = {}) {
        QKeyEvent press(QEvent::KeyPress, key, modifiers, text);
        QApplication::sendEvent(view, &press);
    }
    ManualUiClock clock;
    KeyRecorder host;
    RewritePreviewView* view;
    QStringList log;
};

// What a button shows, as "Title|Keys" or "symbol|Title".
QString describe(CTButton* button) {
    // Keyed buttons carry a ShortcutLabel and are tried first; what remains is taken to be a
    // SymbolLabel. A button with a third kind of label needs its own branch before the second
    // cast. A SymbolLabel with no symbol yields a leading bar, as in "|Log In".
    if (auto* label = qobject_cast<ShortcutLabel*>(button->label())) {
        return label->title() + "|" + label->keys();
    }
    auto* symbol = qobject_cast<SymbolLabel*>(button->label());
    return symbol->symbol() + "|" + symbol->accessibleName();
}

QStringList describeAll(const QList<CTButton*>& buttons) {
    QStringList out;
    for (CTButton* button : buttons) {
        out << describe(button);
    }
    return out;
}

// What one state should look like. `contentClass` is the full class name with its namespace, as
// the meta-object reports it, and an empty `caption` means that the result has no caption at all,
// not a blank one.
struct StateCase {
    const char* name;
    RewriteState state;
    const char* contentClass;
    std::optional<QString> caption;
    QStringList buttons;
    QString actionCaption;
};

TEST(RewritePreviewView, EveryStateShowsItsContentCaptionAndButtons) {
    // Captions count user-perceived characters: "Hi 👍🏽" is 3 + 1 = 4. After success the caption
    // compares both texts, 8 for the original and 11 for "Hello there". A stream without text yet
    // has to look just like loading.
    const std::vector<StateCase> cases{
        {"loading",
         RewriteState::loading(),
         "tavlen::ShimmerLines",
         std::nullopt,
         {"Stop|Esc"},
         "Rewriting..."},
        {"streaming, nothing yet",
         RewriteState::streaming({}),
         "tavlen::ShimmerLines",
         std::nullopt,
         {"Stop|Esc"},
         "Rewriting..."},
        {"streaming",
         RewriteState::streaming("Hi 👍🏽"),
         "tavlen::StreamingText",
         "4 chars",
         {"Stop|Esc"},
         "Rewriting..."},
        {"success",
         RewriteState::success("Hello there"),
         "tavlen::TextPane",
         "8 -> 11 chars",
         {"Copy|Ctrl+C", "Regenerate|Ctrl+R", "Replace|Ctrl+Return"},
         ""},
        {"failure",
         RewriteState::failure("The service is busy.", false),
         "QWidget",
         std::nullopt,
         {"Cancel|Esc", "Retry|Ctrl+R"},
         ""},
        {"failure with upgrade",
         RewriteState::failure("Monthly limit reached.", true),
         "QWidget",
         std::nullopt,
         {"Cancel|Esc", "arrow.up.right.square|Upgrade"},
         ""},
        {"failure that ended the session",
         RewriteState::sessionEnded("Your session has expired. Log in again."),
         "QWidget",
         std::nullopt,
         {"Cancel|Esc", "|Log In"},
         ""},
    };
    for (const StateCase& c : cases) {
        SCOPED_TRACE(c.name);
        Preview preview(c.state);
        // Compares the exact class, so a subclass would not match. A failure is expected in a
        // plain QWidget, which is why its message is looked up by object name below.
        EXPECT_STREQ(preview.view->resultContent()->metaObject()->className(), c.contentClass);
        EXPECT_EQ(preview.view->resultCaption(), c.caption);
        EXPECT_EQ(preview.view->originalCaption(), "8 chars");
        EXPECT_EQ(describeAll(preview.view->actionButtons()), c.buttons);
        EXPECT_EQ(preview.view->actionCaption(), c.actionCaption);
        // The text is read differently for each kind of content. Loading and the empty stream
        // match no branch: they show shimmer lines, which hold no text, and awaitsText() keeps
        // them away from the StreamingText cast.
        if (c.state.kind() == Kind::failure) {
            auto* message = preview.view->resultContent()->findChild<QLabel*>("failureMessage");
            ASSERT_NE(message, nullptr);
            EXPECT_EQ(message->text(), c.state.text());
        } else if (c.state.kind() == Kind::success) {
            EXPECT_EQ(static_cast<TextPane*>(preview.view->resultContent())->plainText(), c.state.text());
        } else if (!c.state.awaitsText()) {
            EXPECT_EQ(static_cast<StreamingText*>(preview.view->resultContent())->text(), c.state.text());
        }
    }
}

TEST(RewritePreviewView, ButtonsAndKeysReachTheirCallbacksWithTheExactText) {
    // A line feed and a two-part emoji would show up any trimming or re-encoding on the way to the
    // callbacks.
    const QString result = QStringLiteral("Line one\nLine two 👍🏽");
    Preview success(RewriteState::success(result));
    QTest::mouseClick(success.view->actionButtons().at(0), Qt::LeftButton);
    success.key(Qt::Key_R, Qt::ControlModifier);
    success.key(Qt::Key_Return, Qt::ControlModifier);
    // Enter on the number pad is a key of its own and arrives with the keypad modifier set, so a
    // view that compared the modifiers with Ctrl alone would miss it.
    success.key(Qt::Key_Enter, Qt::ControlModifier | Qt::KeypadModifier);
    success.key(Qt::Key_C, Qt::ControlModifier);
    success.key(Qt::Key_Escape);
    EXPECT_EQ(success.log, (QStringList{"copy:" + result, "regenerate", "replace:" + result,
                                        "replace:" + result, "copy:" + result, "cancel"}));

    Preview upgrade(RewriteState::failure("Monthly limit reached.", true));
    upgrade.key(Qt::Key_R, Qt::ControlModifier);
    EXPECT_TRUE(upgrade.log.isEmpty()) << "Ctrl+R does nothing while Upgrade replaces Retry";
    // A shortcut with no use in this state goes on to the host instead of being swallowed.
    EXPECT_EQ(upgrade.host.passedOn, QList<int>{Qt::Key_R});
    QTest::mouseClick(upgrade.view->actionButtons().at(1), Qt::LeftButton);
    // The close button shares the cancel callback with Escape.
    QTest::mouseClick(upgrade.view->closeButton(), Qt::LeftButton);
    EXPECT_EQ(upgrade.log, (QStringList{"upgrade", "cancel"}));

    Preview ended(RewriteState::sessionEnded("Your session has expired. Log in again."));
    ended.key(Qt::Key_R, Qt::ControlModifier);
    QTest::mouseClick(ended.view->actionButtons().at(1), Qt::LeftButton);
    EXPECT_EQ(ended.log, QStringList{"log in"}) << "a retry cannot succeed before a new sign-in";

    Preview streaming(RewriteState::streaming("Part"));
    streaming.key(Qt::Key_Escape);
    EXPECT_EQ(streaming.log, QStringList{"cancel"});
}

TEST(RewritePreviewView, DigitsRetoneAndOtherKeysArePassedOn) {
    Preview three(RewriteState::streaming("x"));
    // Digit n picks the nth tone, also while text is still streaming. With three tones 3 is the
    // last one, so 4 lies past the end and 0 before the start; both go to the host like any other
    // key.
    three.key(Qt::Key_3, {}, "3");
    three.key(Qt::Key_4, {}, "4");
    three.key(Qt::Key_0, {}, "0");
    three.key(Qt::Key_Q, {}, "q");
    EXPECT_EQ(three.log, QStringList{"retone:concise"});
    EXPECT_EQ(three.host.passedOn, (QList<int>{Qt::Key_4, Qt::Key_0, Qt::Key_Q}));

    Preview one(RewriteState::success("x"), {Tone::casual});
    EXPECT_TRUE(one.view->retoneChips().isEmpty()) << "the re-tone row needs two tones";
    // The digit works though no chips are shown: 1 is still within the one-tone list, while 2 is
    // not and leaves no trace in the log.
    one.key(Qt::Key_1, {}, "1");
    one.key(Qt::Key_2, {}, "2");
    EXPECT_EQ(one.log, QStringList{"retone:casual"});
}

TEST(RewritePreviewView, RetoneChipsMarkTheCurrentToneAndAllCallBack) {
    Preview preview(RewriteState::success("x"));
    const QList<QWidget*> chips = preview.view->retoneChips();
    ASSERT_EQ(chips.size(), 3);
    QStringList tips;
    for (QWidget* widget : chips) {
        auto* chip = static_cast<RetoneChip*>(widget);
        // The star marks the current tone, so the list also proves that exactly one chip is
        // marked.
        tips << chip->toolTip() + (chip->isCurrent() ? " *" : "");
        QTest::mouseClick(chip, Qt::LeftButton);
    }
    EXPECT_EQ(tips,
              (QStringList{"Rewrite as Polish (1)", "Rewrite as Casual (2) *", "Rewrite as Concise (3)"}));
    // The polish tone's raw value is "fixGrammar", unlike the name on its chip. The current tone
    // calls back too, so a click on it asks for another rewrite in the same tone.
    EXPECT_EQ(preview.log, (QStringList{"retone:fixGrammar", "retone:casual", "retone:concise"}));
    EXPECT_EQ(chips.at(1)->accessibleName(), "Rewrite as Casual");
    EXPECT_EQ(chips.at(1)->accessibleDescription(), "Press 2");
}

TEST(RewritePreviewView, StreamingUpdatesGrowTheSameTextAndTheFinalStateReplacesIt) {
    Preview preview(RewriteState::streaming({}));
    // Keeps the original text, the tone and the two-tone list the same, so that from the first
    // update on only the state changes.
    auto update = [&](RewriteState state) {
        preview.view->apply({original, Tone::casual, std::move(state), {Tone::polish, Tone::casual}});
    };
    auto settledHeight = [&] {  // text panes know their height once laid out at their width
        // Resizing can itself post new layout requests, so one round may not reach the final
        // height.
        for (int pass = 0; pass < 3; ++pass) {
            QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            preview.view->adjustSize();
        }
        return preview.view->height();
    };
    // Measured while the shimmer lines are up; the streamed texts below, short and long, must not
    // move it.
    const int openingHeight = settledHeight();

    update(RewriteState::streaming("Hel"));
    EXPECT_EQ(settledHeight(), openingHeight) << "the panel keeps its size while text streams in";
    update(RewriteState::streaming(QString("A much longer streamed text. ").repeated(40)));
    EXPECT_EQ(settledHeight(), openingHeight);
    // This text does not continue the long one before it, so the view has to start over rather
    // than append. The pointer taken next is then compared after an update that does continue it.
    update(RewriteState::streaming("Hel"));
    auto* stream = qobject_cast<StreamingText*>(preview.view->resultContent());
    ASSERT_NE(stream, nullptr);
    update(RewriteState::streaming("Hello"));
    EXPECT_EQ(preview.view->resultContent(), stream) << "streamed updates change the text in place";
    EXPECT_EQ(stream->toPlainText(), "Hello");
    EXPECT_EQ(preview.view->resultCaption(), "5 chars");
    // The carriage return comes last in this update, before it is known that a line feed follows.
    // The next update must turn the two into one line break, not two.
    update(RewriteState::streaming("Hello\r"));
    update(RewriteState::streaming("Hello\r\nWorld"));  // a Windows line end across two updates
    EXPECT_EQ(stream->toPlainText(), "Hello\nWorld");
    // 5 for "Hello", 1 for the line end as a pair, 5 for "World".
    EXPECT_EQ(preview.view->resultCaption(), "11 chars");
    stream->selectAll();
    stream->copy();
    // The pane shows a bare line feed, but the copy gives back the line end as it was streamed.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), "Hello\r\nWorld");
    // `stream` is not used from here on, as a TextPane takes the place of the widget it points to.
    update(RewriteState::success("Hello!"));
    EXPECT_EQ(static_cast<TextPane*>(preview.view->resultContent())->plainText(), "Hello!");
    EXPECT_TRUE(preview.view->resultContent()->isVisible()) << "content built after opening is shown";
    ASSERT_EQ(preview.view->retoneChips().size(), 2);
    EXPECT_TRUE(preview.view->retoneChips().at(1)->isVisible());
    // Index 2 is Replace, the last of the three success buttons, so this also covers buttons that
    // did not exist while streaming.
    EXPECT_TRUE(preview.view->actionButtons().at(2)->isVisible());
    // Going back to an empty stream must bring the shimmer back, as when a new rewrite starts in
    // the same view.
    update(RewriteState::streaming({}));
    EXPECT_STREQ(preview.view->resultContent()->metaObject()->className(), "tavlen::ShimmerLines");
}

// Words as a long answer brings them, in one paragraph: the first bare, each later one with the
// space before it.
QStringList wordPieces(int count) {
    const QStringList words{"rewrite", "the", "quick", "brown", "fox", "jumps", "over", "lazy", "dogs"};
    QStringList pieces{"Start"};
    // Starts at 1 because "Start" is the first piece, so `count` is the number of pieces returned.
    // The words repeat in a cycle of nine, beginning with "the".
    for (int word = 1; word < count; ++word) {
        pieces << " " + words.at(word % words.size());
    }
    return pieces;
}

// A long answer in one paragraph streams into the preview as the throttle refreshes it. Each
// update adds what is new and lays out only the last part of the paragraph: the view holds the
// text in pieces of a few thousand characters, never the whole paragraph as one. Characters that
// join across pieces count once, the end stays in view, and what the user copies is the text.
TEST(RewritePreviewView, ALongAnswerInOneParagraphIsLaidOutAPieceAtATime) {
    Preview preview(RewriteState::streaming({}));
    QStringList pieces = wordPieces(20'000);
    // Each insert moves the later pieces up by one, so the joining character goes in at the next
    // index to stay right behind its base. The four inserts make 20,004 pieces.
    pieces.insert(5'000, QStringLiteral(" Cafe"));
    pieces.insert(5'001, QStringLiteral("\u0301"));  // the accent joins the "e" of the piece before
    pieces.insert(9'000, QStringLiteral(" 👍"));
    pieces.insert(9'001, QStringLiteral("🏽"));
    QString whole;
    for (qsizetype piece = 0; piece < pieces.size(); ++piece) {
        whole += pieces.at(piece);
        // Refreshes after pieces 1, 51, 101 and so on. Pieces 5,001 and 9,001, the accent and the
        // skin tone, each end such a batch. The last piece, 20,003, does not fit the pattern and
        // needs the second condition, or the end of the text would never be applied.
        if (piece % 50 == 1 || piece == pieces.size() - 1) {  // a refresh after some pieces
            preview.view->apply({original, Tone::casual, RewriteState::streaming(whole), previewTones});
            // Compares with a count over the whole text at each refresh, so a slip in counting is
            // reported at the update that caused it.
            ASSERT_EQ(preview.view->resultCaption(), QString::number(characterCount(whole)) + " chars");
        }
    }
    auto* stream = qobject_cast<StreamingText*>(preview.view->resultContent());
    ASSERT_NE(stream, nullptr);
    EXPECT_EQ(stream->text(), whole);
    QStringList blocks;
    for (QTextBlock block = stream->document()->begin(); block.isValid(); block = block.next()) {
        // The length of a block includes its closing separator, hence the 1 on top of the limit.
        ASSERT_LE(block.length(), TextPieces::defaultLimit + 1) << "a paragraph laid out whole";
        blocks << block.text();
    }
    // Text that arrived in some 400 updates must be cut at the same places as the same text handed
    // over in one go.
    EXPECT_EQ(blocks, TextPieces(whole).pieces()) << "cut as the whole text would be";
    // Moves the view's clock on first, so that scrolling it times has been done before the bar is
    // read.
    preview.clock.advance(std::chrono::milliseconds(200));
    EXPECT_EQ(stream->verticalScrollBar()->value(), stream->verticalScrollBar()->maximum());
    // Without this, the check above would also pass for a text too short to scroll, with 0 equal
    // to 0.
    EXPECT_GT(stream->verticalScrollBar()->maximum(), 0);
    EXPECT_LE(stream->caretRect().bottom(), stream->viewport()->height()) << "the end is in view";
    stream->selectAll();
    stream->copy();
    // The document holds the paragraph as several blocks, but the copy must not contain line
    // breaks where they meet.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), whole);
}

// The original text is shown once for a rewrite: streamed updates leave it as the user scrolled
// and selected it and do not count it again, also when it is long and holds what the pane shows
// otherwise (non-breaking spaces, Windows line ends).
TEST(RewritePreviewView, StreamedUpdatesLeaveTheOriginalTextAsTheUserHasIt) {
    const QString longOriginal =
        QStringLiteral("A long\u00A0selection, a line of the text the user picked.\r\n").repeated(3000);
    Preview preview({longOriginal, Tone::casual, RewriteState::streaming({}), previewTones});
    auto* pane = preview.view->findChild<TextPane*>("originalText");
    ASSERT_NE(pane, nullptr);
    QTextCursor selection = pane->textCursor();
    // Selects 35 characters, from the "g" of "long" to within the first line. The range covers the
    // non-breaking space at position 6 and ends before the first line end, so positions in the
    // pane and in the string agree.
    selection.setPosition(5);
    selection.setPosition(40, QTextCursor::KeepAnchor);
    pane->setTextCursor(selection);
    QScrollBar* bar = pane->verticalScrollBar();
    // setValue() clamps to the maximum, so a shorter range would leave the bar somewhere other
    // than 10.
    ASSERT_GT(bar->maximum(), 10);
    bar->setValue(10);
    const QString caption = preview.view->originalCaption();

    QString answer;
    for (const QString& piece : wordPieces(200)) {
        answer += piece;
        // Each update hands over the same original text again; the view has to notice that it is
        // unchanged, since setting it anew would lose the scroll position and the selection.
        preview.view->apply({longOriginal, Tone::casual, RewriteState::streaming(answer), previewTones});
    }
    EXPECT_EQ(bar->value(), 10);
    EXPECT_EQ(pane->textCursor().selectionStart(), 5);
    EXPECT_EQ(pane->textCursor().selectionEnd(), 40);
    EXPECT_EQ(preview.view->originalCaption(), caption);
    EXPECT_EQ(caption, QString::number(characterCount(longOriginal)) + " chars");
    pane->copy();
    // A plain text edit would by itself copy a non-breaking space as an ordinary one, so this
    // compares with the source string.
    EXPECT_EQ(QGuiApplication::clipboard()->text(), longOriginal.mid(5, 35));
}

// Everything the view shows, in the order it is laid out: each shown widget's kind and accessible
// name, what its labels and text panes hold (with their scroll position and selection), the
// re-tone chips' marks, the card's appear state and the view's size, a line each.
std::string shown(RewritePreviewView* view) {
    QStringList out;
    for (QWidget* widget : view->findChildren<QWidget*>()) {
        // Asks whether the widget would show if the view did, so the answer does not depend on the
        // host being open.
        if (!widget->isVisibleTo(view)) {
            continue;
        }
        QString line =
            QString::fromLatin1(widget->metaObject()->className()) + "|" + widget->accessibleName();
        if (auto* label = qobject_cast<QLabel*>(widget)) {
            line += "|" + label->text();
        } else if (auto* pane = qobject_cast<QPlainTextEdit*>(widget)) {
            line += QStringLiteral("|%1|scrolled %2|selected %3")
                        .arg(pane->toPlainText())
                        .arg(pane->verticalScrollBar()->value())
                        .arg(pane->textCursor().hasSelection());
        } else if (auto* chip = qobject_cast<RetoneChip*>(widget)) {
            line += chip->isCurrent() ? "|current" : "";
        }
        out << line;
    }
    // Comes after the lines above have been gathered, so they report the scroll positions as
    // found, and before the size is read, which needs a settled layout.
    for (int pass = 0; pass < 3; ++pass) {  // text panes know their height once laid out
        QApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        view->adjustSize();
    }
    out << QStringLiteral("appeared %1 at %2")
               .arg(view->card()->hasAppeared())
               .arg(view->card()->appearOpacity());
    out << QStringLiteral("size %1x%2").arg(view->width()).arg(view->height());
    // As a standard string, a mismatch is printed by the test framework as readable lines.
    return out.join('\n').toStdString();
}

// One way to leave a first rewrite and the content the view is opened with next.
struct ReopenCase {
    const char* name;
    // The first rewrite's states, one after the other, and the second rewrite's opening content.
    QList<RewriteState> first;
    RewritePreviewView::Content second;
};

TEST(RewritePreviewView, AnotherRewriteOpensAsInANewlyBuiltView) {
    const QString longOriginal = QString("A long original paragraph. ").repeated(30);
    // The first rewrite uses the long text, the casual tone and three tones. The first row then
    // changes text, tone and tone list together. The others keep them, so a view that skips work
    // for unchanged content would still carry over the old scroll position, selection or card
    // state.
    const std::vector<ReopenCase> cases{
        {"finished, then another tone and text",
         {RewriteState::streaming("Hel"), RewriteState::success("Hello there")},
         {QStringLiteral("Something else"),
          Tone::concise,
          RewriteState::streaming({}),
          {Tone::polish, Tone::concise}}},
        {"finished, then the same text and tone",
         {RewriteState::streaming("Hel"), RewriteState::success("Hello there")},
         {longOriginal, Tone::casual, RewriteState::streaming({}), previewTones}},
        {"failed with an upgrade offer",
         {RewriteState::failure("Monthly limit reached.", true)},
         {longOriginal, Tone::casual, RewriteState::streaming({}), previewTones}},
        {"stopped while streaming",
         {RewriteState::streaming("Part of it")},
         {longOriginal, Tone::casual, RewriteState::streaming({}), previewTones}},
        {"closed while waiting, then opened on a failure",
         {RewriteState::streaming({})},
         {longOriginal, Tone::casual, RewriteState::sessionEnded("Your session has expired."), previewTones}},
    };
    for (const ReopenCase& c : cases) {
        SCOPED_TRACE(c.name);
        Preview reused({longOriginal, Tone::casual, RewriteState::streaming({}), previewTones});
        for (const RewriteState& state : c.first) {
            reused.view->apply({longOriginal, Tone::casual, state, previewTones});
        }
        // The user scrolled and selected the original text, and the card has long appeared.
        auto* originalPane = reused.view->findChild<TextPane*>("originalText");
        ASSERT_NE(originalPane, nullptr);
        // Called for its layout passes, not its result: the pane needs its final size before it
        // has a range to scroll in.
        shown(reused.view);
        originalPane->selectAll();
        originalPane->verticalScrollBar()->setValue(originalPane->verticalScrollBar()->maximum());
        // Makes sure there is a scroll position to reset, or the comparison below would prove
        // nothing about it.
        ASSERT_GT(originalPane->verticalScrollBar()->value(), 0);
        reused.clock.advance(std::chrono::milliseconds(100));  // midway through any fade
        reused.host.hide();

        QStringList secondLog;
        // Opened while the host is hidden, with callbacks that write to a new log, so calls meant
        // for the first rewrite can be told from those for the second.
        reused.view->open(c.second, loggingTo(secondLog));
        reused.host.show();
        Preview fresh(c.second);
        // Neither clock has moved since its view was opened, so both cards must stand at the same
        // point of their appearance. A fade left over from the first rewrite would show as a
        // different opacity.
        EXPECT_EQ(shown(reused.view), shown(fresh.view));

        reused.clock.advance(std::chrono::milliseconds(400));  // a fade left running would end now
        reused.key(Qt::Key_Escape);
        EXPECT_EQ(secondLog, QStringList{"cancel"}) << "the second rewrite's callbacks answer";
        // The first rewrite's log must stay without a cancel, which shows that its callbacks were
        // replaced and not merely added to.
        EXPECT_FALSE(reused.log.contains("cancel"));
    }
}

}  // namespace
}  // namespace tavlen
