// The signed-in shell: the searchable history list, the row menu, the two-step delete, and the
// selection kept in step with the host's in both directions.
#include <QAbstractButton>
#include <QAccessible>
#include <QAction>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QTest>

#include "tests/ui/MainWindowFixture.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/Contrast.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/main/HistoryDetailView.h"
#include "ui/main/HistoryListModel.h"
#include "ui/main/HistorySidebar.h"
#include "ui/main/MainShellView.h"
#include "ui/main/SidebarDelegates.h"

namespace tavlen {
namespace {

// Runs a real shell view over the fixture's stores and recording host, and checks both what the
// user would see and what reaches the host. SetUp() signs in first because makeShell()
// dereferences the signed-in user. Tests that need history record it before they build the shell,
// then act through the list, the search field, the row menu or the host. Shell and host each hold
// a selection: a change in the host moves the shell at once, while a change in the shell reaches
// the host on a later event-loop turn, hence the waitUntil() calls. Painting tests skip the window
// and have the row delegate draw into an image whose pixels they measure.
class MainShellTest : public MainWindowFixture {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        signIn();
    }
    // The caller's local pointer goes out of scope before the fixture's members do, so the shell
    // is destroyed while the host and the stores it refers to still exist.
    std::unique_ptr<MainShellView> makeShell() {
        auto shell = std::make_unique<MainShellView>(host, *auth.user());
        shell->resize(1040, 727);
        shell->show();
        return shell;
    }
    // Reads the model's sessions in row order, so comparing the result checks order, filtering and
    // ownership in one go.
    static QStringList listedOriginals(const MainShellView& shell) {
        QStringList originals;
        for (const RewriteHistorySession& session : shell.sidebar().historyModel()->sessions()) {
            originals.append(session.originalText);
        }
        return originals;
    }
    // Runs one entry of the row menu as a click would, after checking that the menu holds exactly
    // the two expected entries in order. The title must be one of those two, since indexOf() gives
    // -1 for another and at(-1) is out of range. A failed assertion here returns from this helper
    // but not from the calling test.
    static void triggerMenuItem(MainShellView& shell, const RewriteHistorySession& session,
                                const QString& title) {
        // Made without a parent, so the unique_ptr is the menu's sole owner and deletes it on
        // return; what an entry starts must not depend on the menu living on.
        std::unique_ptr<QMenu> menu(shell.sidebar().contextMenu(session, nullptr));
        QStringList titles;
        for (QAction* action : menu->actions()) {
            titles.append(action->text());
        }
        ASSERT_EQ(titles, QStringList({"Copy latest", "Delete session"}));
        menu->actions().at(titles.indexOf(title))->trigger();
    }
    // Asks the store directly, not the shell, so a test can tell a session that is really gone
    // from one that merely left the list. It is empty once the session is deleted; callers that
    // dereference it need a session still stored.
    std::optional<RewriteHistorySession> stored(const QUuid& id) { return history.session(id, userId); }
    // A row as the sidebar paints it, on the sidebar's own background.
    static QImage paintedRow(const QModelIndex& index, QStyle::State state = QStyle::State_None) {
        QImage image(HistorySidebar::idealWidth, HistoryRowDelegate::rowHeight(), QImage::Format_ARGB32);
        // A new QImage holds uninitialised pixels, so it is filled before anything is drawn;
        // otherwise stray values could count as ink.
        image.fill(themed(CTTheme::insetBackground()));
        QPainter painter(&image);
        QStyleOptionViewItem option;
        option.rect = image.rect();
        option.state = state;
        HistoryRowDelegate().paint(&painter, option, index);
        return image;
    }
    // The leftmost and rightmost columns inked darker than `threshold` between two rows of pixels.
    static std::pair<int, int> inkedColumns(const QImage& image, int top, int bottom, int threshold = 160) {
        // Starting values that any inked pixel replaces. A band without ink returns {width, -1},
        // so callers check that the right column is at least 0 before trusting either edge.
        int left = image.width();
        int right = -1;
        for (int y = top; y < bottom; ++y) {
            // Columns left of 40 are skipped, so whatever the row draws there cannot pass for
            // text. The test for darkness suits dark text on a light ground: a background darker
            // than the threshold would count as ink itself.
            for (int x = 40; x < image.width(); ++x) {
                if (qGray(image.pixel(x, y)) < threshold) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
            }
        }
        return {left, right};
    }
};

TEST_F(MainShellTest, ListsTheUsersSessionsNewestFirstAndNarrowsPerKeystroke) {
    // Every third note is casual: 3, 6 ... 30, ten in all. The other twenty are concise.
    for (int i = 1; i <= 30; ++i) {
        record(QStringLiteral("note %1").arg(i), QStringLiteral("Rewritten note %1").arg(i),
               i % 3 == 0 ? RewriteTone::casual : RewriteTone::concise);
    }
    // The second record passes this id, so it adds a version to the same session: 30 notes and one
    // draft make 31 rows, not 32.
    const QUuid regenerated = record("draft for the board", "Board draft");
    record("draft for the board", "Board draft, again", RewriteTone::polish,
           RewriteGenerationReason::regenerate, regenerated);
    // Recorded last and in the casual tone, so if another user's sessions leaked in, this one
    // would head the list and raise the count for "casual" to 11.
    record("someone else's text", "Theirs", RewriteTone::casual, RewriteGenerationReason::initial, {},
           "user-2");

    auto shell = makeShell();
    QStringList expected{"draft for the board"};
    for (int i = 30; i >= 1; --i) {
        expected.append(QStringLiteral("note %1").arg(i));
    }
    EXPECT_EQ(listedOriginals(*shell), expected) << "newest first, not cut off, nobody else's";

    // Each keystroke narrows the list at once: "note 2", "note 2" + "5" ...
    QLineEdit* search = shell->sidebar().searchField();
    // Each text extends the one before by a single character, because the loop types just the last
    // one. "n" still finds the draft, through its "Regenerated" reason title; "no" drops it. "note
    // 2" finds note 2 and notes 20 to 29, which is 11.
    const QList<std::pair<QString, qsizetype>> steps{
        {"n", 31}, {"no", 30}, {"not", 30}, {"note", 30}, {"note ", 30}, {"note 2", 11}, {"note 25", 1}};
    for (const auto& [text, count] : steps) {
        // The count is read right after the key with no waitUntil(), so a search that waited for a
        // pause in typing would fail here.
        QTest::keyClick(search, text.back().toLatin1());
        EXPECT_EQ(search->text(), text);
        EXPECT_EQ(shell->sidebar().historyModel()->rowCount(), count) << text.toStdString();
    }
    // The field now holds "note 25x", which nothing matches; the empty text must speak of the
    // search, since the history itself is not empty.
    QTest::keyClick(search, 'x');
    EXPECT_EQ(shell->sidebar().historyModel()->rowCount(), 0);
    EXPECT_EQ(shell->sidebar().emptyText(), "No matches");

    // Tone and reason titles match whatever their case.
    const QList<std::pair<QString, QStringList>> titleSearches{
        {"regenerated", {"draft for the board"}},
        {"POLISH", {"draft for the board"}},
    };
    for (const auto& [query, originals] : titleSearches) {
        search->setText(query);
        EXPECT_EQ(listedOriginals(*shell), originals) << query.toStdString();
    }
    search->setText("casual");
    EXPECT_EQ(shell->sidebar().historyModel()->rowCount(), 10) << "every third note, never user-2's";
    // Replaces the whole query, so all 31 sessions must come back.
    search->setText("   ");
    EXPECT_EQ(shell->sidebar().historyModel()->rowCount(), 31) << "only spaces: the store ignores them";
}

// The wording follows the raw text of the search field: two spaces filter nothing in the store,
// yet they already turn "No rewrites yet" into "No matches".
TEST_F(MainShellTest, EmptyHistoryAndSpacesSayDifferentThings) {
    auto shell = makeShell();
    EXPECT_EQ(shell->sidebar().emptyText(), "No rewrites yet");
    shell->sidebar().searchField()->setText("  ");
    EXPECT_EQ(shell->sidebar().emptyText(), "No matches");
}

TEST_F(MainShellTest, RowsShowToneTimePreviewAndVersionCount) {
    // The history clock starts at 9:00 UTC and record() moves it on a minute before saving, which
    // gives the 9:01 shown below.
    const QUuid concise = record("first text", "Short one.", RewriteTone::concise);
    auto shell = makeShell();
    const HistoryRowText text = HistoryRowText::of(*stored(concise));
    EXPECT_EQ(text.toneTitle, "Concise");
    EXPECT_EQ(text.preview, "Short one.");
    EXPECT_EQ(text.versionCount, "1 version");
    EXPECT_EQ(text.time, "9:01 AM");

    // Never stored and without versions, so the row has no tone or output to show: it falls back
    // to "Professional" and to the original text, and zero takes the plural.
    RewriteHistorySession bare{QUuid::createUuid(), userId, "kept original", historyNow, historyNow, {}};
    const HistoryRowText bareText = HistoryRowText::of(bare);
    EXPECT_EQ(bareText.toneTitle, "Professional");
    EXPECT_EQ(bareText.preview, "kept original");
    EXPECT_EQ(bareText.versionCount, "0 versions");
}

TEST_F(MainShellTest, CopyLatestCopiesTheNewestVersionAndConfirms) {
    const QUuid id = record("original", "first output");
    // Reuses the id, so the session has two versions and "latest" has a wrong answer to give: the
    // first output.
    record("original", "second output", RewriteTone::casual, RewriteGenerationReason::toneChange, id);
    auto shell = makeShell();
    triggerMenuItem(*shell, *stored(id), "Copy latest");
    EXPECT_EQ(host.copied, QStringList{"second output"});
    EXPECT_EQ(host.huds, (QList<HudMessage>{{"Copied latest version", "checkmark.circle.fill"}}));

    // With no version to copy, the entry must do nothing at all: both counts stay at the 1 left by
    // the first copy, with no empty clipboard text and no false confirmation.
    RewriteHistorySession withoutVersions{QUuid::createUuid(), userId, "x", historyNow, historyNow, {}};
    triggerMenuItem(*shell, withoutVersions, "Copy latest");
    EXPECT_EQ(host.copied.size(), 1);
    EXPECT_EQ(host.huds.size(), 1);
}

TEST_F(MainShellTest, DeletingAsksFirstAndTheShownSessionGoesHome) {
    const QUuid kept = record("keep me", "kept");
    const QUuid doomed = record("delete me", "gone");
    auto shell = makeShell();
    shell->selectSection(AppSection::history(doomed));
    // Waits until the host has the selection too, so that the later return to home is a real
    // change on both sides.
    ASSERT_TRUE(waitUntil([&] { return host.selectedSection() == AppSection::history(doomed); }));

    triggerMenuItem(*shell, *stored(doomed), "Delete session");
    ASSERT_NE(shell->deleteConfirmation(), nullptr);
    EXPECT_EQ(shell->deleteConfirmation()->text(), "Delete this tavlenment session?");
    EXPECT_EQ(shell->deleteConfirmation()->informativeText(),
              "The original and every saved version in this session will be removed.");
    ASSERT_TRUE(stored(doomed)) << "nothing is deleted before the confirmation";

    // Cancelling must clear the pending session as well as keep the stored one; the wait covers a
    // question that closes on a later turn.
    shell->deleteConfirmation()->findChild<QAbstractButton*>("cancelDeleteButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !shell->pendingDeletionSession(); }));
    EXPECT_TRUE(stored(doomed));

    // From the detail page's "Delete" this time.
    auto* detail = qobject_cast<HistoryDetailView*>(shell->detail());
    // Also shows that cancelling left the session's page open, as the cast gives null for another
    // kind of page.
    ASSERT_NE(detail, nullptr);
    detail->findChild<QAbstractButton*>("deleteSessionButton")->click();
    ASSERT_TRUE(waitUntil([&] { return shell->deleteConfirmation() != nullptr; }));
    shell->deleteConfirmation()->findChild<QAbstractButton*>("confirmDeleteButton")->click();
    // The deletion and the move to home need not land on the same turn, so both are awaited
    // together before the rest is checked.
    ASSERT_TRUE(waitUntil([&] { return !stored(doomed) && shell->selectedSection() == AppSection::home(); }));
    EXPECT_TRUE(stored(kept));
    EXPECT_EQ(shell->detail()->objectName(), "homeDetail");
    EXPECT_EQ(host.huds.last().message, "History session deleted");
    EXPECT_EQ(shell->sidebar().historyModel()->rowCount(), 1);
}

// Tab moves between the question's two buttons; the row that holds them never says it has the
// focus, as a screen reader would then report an unnamed panel.
TEST_F(MainShellTest, TheDeleteQuestionsFocusIsOnlyEverOnAButton) {
    const QUuid id = record("a session", "its output");
    auto shell = makeShell();
    triggerMenuItem(*shell, *stored(id), "Delete session");
    QMessageBox* question = shell->deleteConfirmation();
    ASSERT_NE(question, nullptr);
    // Qt gives a widget the keyboard focus only in an active window; without this wait hasFocus()
    // below could stay false.
    ASSERT_TRUE(QTest::qWaitForWindowActive(question));
    for (const char* name : {"confirmDeleteButton", "cancelDeleteButton"}) {
        auto* button = question->findChild<QAbstractButton*>(name);
        button->setFocus(Qt::TabFocusReason);
        ASSERT_TRUE(waitUntil([&] { return button->hasFocus(); })) << name;
        // findChildren() descends through every level, so the row that holds the buttons is
        // checked along with labels and the other button.
        for (QWidget* widget : question->findChildren<QWidget*>()) {
            if (widget != button) {
                EXPECT_FALSE(QAccessible::queryAccessibleInterface(widget)->state().focused)
                    << name << ": " << widget->metaObject()->className();
            }
        }
    }
    question->reject();
}

// After the question, the window becomes active again and the list takes the focus back; a list
// without a current row then makes its first row current. That must open nothing: the shell stays
// home, as after the detail page's own Delete.
TEST_F(MainShellTest, DeletingTheOpenSessionFromItsRowGoesHomeAndStaysThere) {
    // Three sessions put the open one in the middle, at row 1 of a newest-first list, so there is
    // a neighbour on either side that could wrongly open once it is gone.
    record("oldest", "oldest output");
    const QUuid open = record("middle", "middle output");
    record("newest", "newest output");
    auto shell = makeShell();
    QListView* list = shell->sidebar().historyList();
    list->setCurrentIndex(shell->sidebar().historyModel()->index(1, 0));
    ASSERT_TRUE(waitUntil([&] { return host.selectedSection() == AppSection::history(open); }));

    triggerMenuItem(*shell, *stored(open), "Delete session");
    shell->deleteConfirmation()->findChild<QAbstractButton*>("confirmDeleteButton")->click();
    ASSERT_TRUE(waitUntil([&] { return !stored(open) && shell->selectedSection() == AppSection::home(); }));
    // Sent by hand with the reason Qt uses when a window becomes active again, so the check does
    // not hang on how the desktop hands focus back.
    QFocusEvent focusBack(QEvent::FocusIn, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(list, &focusBack);
    // A selection made by mistake would reach the host on a later turn; this lets it arrive before
    // the checks.
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->selectedSection(), AppSection::home());
    EXPECT_EQ(host.selectedSection(), AppSection::home());
    // A current row is allowed here, a selected one is not: nothing may look open while the shell
    // shows home.
    EXPECT_TRUE(list->selectionModel()->selectedIndexes().isEmpty());
}

// Reaching a list with the keyboard opens nothing; Space, Return or an arrow key choose a row.
TEST_F(MainShellTest, AListOpensARowOnlyWhenTheUserChoosesIt) {
    const QUuid older = record("older", "older output");
    const QUuid newer = record("newer", "newer output");
    auto shell = makeShell();
    QListView* list = shell->sidebar().historyList();
    QFocusEvent tabbedIn(QEvent::FocusIn, Qt::TabFocusReason);
    QCoreApplication::sendEvent(list, &tabbedIn);
    ASSERT_EQ(list->currentIndex().row(), 0) << "the list's own cursor, at the first row";
    QCoreApplication::processEvents();
    EXPECT_EQ(shell->selectedSection(), AppSection::home());

    // Space chooses the row the cursor already stands on, the newest; Down then moves to the older
    // one and opens it in the same step.
    QTest::keyClick(list, Qt::Key_Space);
    EXPECT_EQ(shell->selectedSection(), AppSection::history(newer));
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(shell->selectedSection(), AppSection::history(older));
    host.setSelectedSection(AppSection::settings());
    // NoUpdate moves the cursor and leaves the selection alone, so it is Return that has to open
    // the row.
    list->selectionModel()->setCurrentIndex(shell->sidebar().historyModel()->index(0, 0),
                                            QItemSelectionModel::NoUpdate);
    QTest::keyClick(list, Qt::Key_Return);
    EXPECT_EQ(shell->selectedSection(), AppSection::history(newer));
}

// A right-to-left preview is set against the row's right edge, as the detail page sets it.
TEST_F(MainShellTest, RightToLeftPreviewsStandAtTheRightEdge) {
    record("ltr", "plain words");
    // Recorded second, so the Hebrew text is row 0 and the plain one row 1.
    record("rtl", QString::fromUtf8("\u05e9\u05dc\u05d5\u05dd \u05e2\u05d5\u05dc\u05dd"));
    auto shell = makeShell();
    HistoryListModel* model = shell->sidebar().historyModel();
    // The preview's band: below the title line, above the version count.
    const auto previewColumns = [&](int row) {
        const QImage image = paintedRow(model->index(row, 0));
        return inkedColumns(image, image.height() * 2 / 5, image.height() * 3 / 5);
    };
    const auto [rtlLeft, rtlRight] = previewColumns(0);
    const auto [ltrLeft, ltrRight] = previewColumns(1);
    // Both bands must hold ink first. An empty one gives {width, -1}, which would satisfy some of
    // the comparisons below without any text being drawn.
    ASSERT_GE(ltrRight, 0);
    ASSERT_GE(rtlRight, 0);
    // Both texts are short, so the side they stand on shows in their edges: the Hebrew one starts
    // well to the right and ends within 16 pixels of the edge, the plain one ends more than 40
    // short of it.
    EXPECT_GT(rtlLeft, ltrLeft + 40);
    EXPECT_GE(rtlRight, HistorySidebar::idealWidth - 16);
    EXPECT_LT(ltrRight, HistorySidebar::idealWidth - 40);
}

// A preview of one unbroken word longer than the row, such as a link, wraps onto the second line
// where the row ends and stops short of its edge, ending in "…", as a preview of words does.
TEST_F(MainShellTest, AnUnbrokenPreviewWrapsAndEndsInsideTheRow) {
    // 400 letters with no space offer no word boundary to break at, so the wrap has to happen
    // inside the word.
    record("token", QString(400, QLatin1Char('w')));
    auto shell = makeShell();
    const QImage image = paintedRow(shell->sidebar().historyModel()->index(0, 0));
    const int lineHeight = QFontMetrics(CTTheme::caption()).lineSpacing();
    // Takes two fifths of the row's height as the middle of the first preview line and goes up
    // half a line to its top; the second band starts one line spacing further down.
    const int previewTop = image.height() * 2 / 5 - lineHeight / 2;
    for (int line = 0; line < 2; ++line) {
        const auto [left, right] =
            inkedColumns(image, previewTop + line * lineHeight, previewTop + (line + 1) * lineHeight);
        // Needed beside the next check, which a line without ink, with its right column at -1,
        // would pass.
        EXPECT_GE(right, 0) << "line " << line << " is empty";
        EXPECT_LT(right, image.width() - 8) << "line " << line << " runs into the row's edge";
    }
}

// The time and the version count are small and thin: on the selected row's fill they must still
// read at 4.5:1 where the screen draws them, antialiasing and all.
TEST_F(MainShellTest, TheCaptionsOfASelectedRowAreReadable) {
    record("selected", "a selected session");
    auto shell = makeShell();
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        const QImage image = paintedRow(shell->sidebar().historyModel()->index(0, 0), QStyle::State_Selected);
        // The fill is sampled near the top at the middle of the row, a spot that must stay clear
        // of text, as every contrast below is measured against it.
        const QColor fill = image.pixelColor(image.width() / 2, 2 + 2);
        // Finds the pixel that stands out most from the fill. Thin antialiased strokes may not
        // reach their nominal colour, so the drawn pixels are measured, not the theme's values.
        // The search starts from the fill itself, at 1:1, so a band with no text fails.
        const auto strongest = [&](QRect band) {
            QColor found = fill;
            for (int y = band.top(); y <= band.bottom(); ++y) {
                for (int x = band.left(); x <= band.right(); ++x) {
                    if (contrast(image.pixelColor(x, y), fill) > contrast(found, fill)) {
                        found = image.pixelColor(x, y);
                    }
                }
            }
            return contrast(found, fill);
        };
        const int titleLine = QFontMetrics(CTTheme::bodyEmphasis()).lineSpacing() + 6;
        const int countLine = QFontMetrics(CTTheme::caption2Font()).lineSpacing() + 4;
        // The band covers 52 columns and stops 8 short of the right edge, over the title line,
        // where the time stands.
        EXPECT_GE(strongest(QRect(image.width() - 60, 0, 52, titleLine)), 4.5) << "the time";
        EXPECT_GE(strongest(QRect(40, image.height() - countLine - 4, 120, countLine)), 4.5) << "the count";
    }
    ThemeAppearance::instance().setAppearance(Appearance::light);
}

TEST_F(MainShellTest, TheSearchFieldAndBothListsAreNamed) {
    auto shell = makeShell();
    const QList<std::pair<QWidget*, QString>> named{
        {shell->sidebar().searchField(), "Search history"},
        {shell->findChild<QListView*>("sidebarNavigation"), "Sections"},
        {shell->sidebar().historyList(), "History"}};
    for (const auto& [widget, name] : named) {
        // Compares the name handed to assistive tools, which is separate from the object name used
        // to find the widget.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(widget)->text(QAccessible::Name), name);
    }
}

TEST_F(MainShellTest, SelectionReachesTheHostOnALaterTurnAndComesBackOnce) {
    const QUuid session = record("text", "output");
    auto shell = makeShell();
    // Starts the count after the shell is built, so writes made during its construction are left
    // out.
    host.selectionWrites = 0;

    // A click on "Settings": the host hears of it only after the handler has returned.
    shell->selectSection(AppSection::settings());
    // Read before the event loop turns, so a shell that told the host from inside its own handler
    // would fail here.
    EXPECT_EQ(host.selectedSection(), AppSection::home());
    ASSERT_TRUE(waitUntil([&] { return host.selectedSection() == AppSection::settings(); }));
    // One more turn gives an echo the chance to show up before the writes are counted.
    QCoreApplication::processEvents();
    EXPECT_EQ(host.selectionWrites, 1) << "the host's change finds the values equal and ends the round trip";
    EXPECT_EQ(shell->detail()->objectName(), "settingsPage");

    // A change elsewhere (the detail page's "Go Home", the container) moves the shell.
    host.setSelectedSection(AppSection::history(session));
    EXPECT_EQ(shell->selectedSection(), AppSection::history(session));
    EXPECT_EQ(shell->detail()->objectName(), "historyDetail");
    EXPECT_EQ(shell->sidebar().historyList()->currentIndex().row(), 0);
    QCoreApplication::processEvents();
    // Of the two writes, one is the shell's move to settings and one is this test's own call to
    // the host.
    EXPECT_EQ(host.selectionWrites, 2) << "only the change made elsewhere: the shell writes nothing back";

    // Clicking a history row selects it through the list.
    host.setSelectedSection(AppSection::home());
    // Row 0 was current just before the move home, so this also checks that the same row can be
    // chosen again.
    shell->sidebar().historyList()->setCurrentIndex(shell->sidebar().historyModel()->index(0, 0));
    EXPECT_EQ(shell->selectedSection(), AppSection::history(session));
    ASSERT_TRUE(waitUntil([&] { return host.selectedSection() == AppSection::history(session); }));
}

TEST_F(MainShellTest, TheUpdatersRowStandsBetweenTheEntriesAndTheHistory) {
    auto shell = makeShell();
    // QPointer turns null when its widget is destroyed, which is how the last check sees the
    // deletion. The widget has no parent here; the sidebar takes it over.
    QPointer<QWidget> first = new QWidget;
    first->setObjectName("updateRow");
    shell->sidebar().setUpdateRow(first);
    QCoreApplication::processEvents();  // a widget added to a shown layout shows on the next turn
    // Forces the layout to place its items now; the heights compared below would otherwise be
    // stale.
    shell->sidebar().layout()->activate();
    ASSERT_NE(visibleChild(shell.get(), "updateRow"), nullptr);
    const int rowTop = first->mapTo(shell.get(), QPoint()).y();
    EXPECT_GT(rowTop,
              shell->sidebar().findChild<QWidget*>("sidebarNavigation")->mapTo(shell.get(), QPoint()).y());
    EXPECT_LT(rowTop,
              shell->sidebar().findChild<QWidget*>("historyHeading")->mapTo(shell.get(), QPoint()).y());
    shell->sidebar().setUpdateRow(nullptr);
    // Checked without an event-loop turn, so the row must be gone by the time setUpdateRow()
    // returns.
    EXPECT_TRUE(first.isNull()) << "a row that goes is deleted";
}

TEST_F(MainShellTest, ANewShellTakesTheHostsSelection) {
    // Set before the shell exists, so no change signal can tell it: the shell has to read the
    // host's selection while it is being built.
    host.setSelectedSection(AppSection::settings());
    auto shell = makeShell();
    EXPECT_EQ(shell->selectedSection(), AppSection::settings());
    EXPECT_EQ(shell->detail()->objectName(), "settingsPage");
}

}  // namespace
}  // namespace tavlen
