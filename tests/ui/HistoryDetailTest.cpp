// The history detail page: versions last-recorded first and numbered from 1, the "Latest" badge by
// date, copying with its confirmations, blank texts, and the page for a session that is gone.
#include <QAbstractButton>
#include <QClipboard>
#include <QGuiApplication>
#include <QLabel>
#include <QScrollBar>
#include <QTextCursor>

#include "tests/ui/MainWindowFixture.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/main/HistoryDetailView.h"
#include "ui/main/LongTextView.h"
#include "ui/main/TextPanel.h"

namespace tavlen {
namespace {

class HistoryDetailTest : public MainWindowFixture {
protected:
    // Dates differ by the minute past 14:00 UTC alone, so `minute` has to stay within 0 to 59. The
    // expected texts read that hour unshifted: minute 20 shows as 2:20 PM.
    static RewriteVersion version(const QString& output, int minute,
                                  RewriteTone tone = RewriteTone::professional,
                                  RewriteGenerationReason reason = RewriteGenerationReason::initial) {
        return {QUuid::createUuid(), tone, output, QDateTime(QDate(2026, 1, 5), QTime(14, minute), Qt::UTC),
                reason};
    }
    // The second date, 15:30, lies after any version made by version(), and the first date an hour
    // before it. A subtitle ending in 3:30 PM therefore comes from neither a version nor the first
    // date.
    static RewriteHistorySession session(QList<RewriteVersion> versions, const QString& original = "source") {
        const QDateTime updated(QDate(2026, 1, 5), QTime(15, 30), Qt::UTC);
        return {QUuid::createUuid(), userId, original, updated.addSecs(-3600), updated, std::move(versions)};
    }
    // Passing nullopt opens the page of a session that is gone. The delete callback captures the
    // fixture, so the returned view, which the test owns, must be destroyed before the fixture.
    std::unique_ptr<HistoryDetailView> show(std::optional<RewriteHistorySession> shown) {
        auto view = std::make_unique<HistoryDetailView>(
            host, std::move(shown), [this](const RewriteHistorySession& s) { deleted.append(s); });
        view->resize(900, 700);
        view->show();
        return view;
    }
    // A panel's state as plain values, so that one comparison covers a whole page, the order of
    // its panels included.
    struct Shown {
        QString title;
        QString subtitle;
        std::optional<QString> badge;
        QString text;
        bool copyEnabled;
        friend bool operator==(const Shown&, const Shown&) = default;
    };
    static QList<Shown> shown(const HistoryDetailView& view) {
        QList<Shown> result;
        for (const TextPanel* panel : view.panels()) {
            result.append({panel->title(), panel->subtitle(), panel->badge(), panel->shownText(),
                           panel->copyButton()->isEnabled()});
        }
        return result;
    }

    QList<RewriteHistorySession> deleted;
};

TEST_F(HistoryDetailTest, VersionsRunLastRecordedFirstAndTheBadgeGoesByDate) {
    // Stored out of date order: B is the newest though it is not last in the array.
    const auto a = version("A text", 10);
    const auto b = version("B text", 40, RewriteTone::casual, RewriteGenerationReason::toneChange);
    const auto c = version("C text", 20, RewriteTone::concise, RewriteGenerationReason::regenerate);
    auto view = show(session({a, b, c}));
    const QList<Shown> panels = shown(*view);
    // The original comes first, then the stored array backwards, a version's number being its
    // index plus one: C at index 2 is version 3. B carries the badge because 2:40 is the latest
    // time, though C stands above it.
    const QList<Shown> expected{
        {"Original", "Source text", std::nullopt, "source", true},
        {"Version 3", "Concise · Regenerated · Jan 5, 2026, 2:20 PM", std::nullopt, "C text", true},
        {"Version 2", "Casual · Tone changed · Jan 5, 2026, 2:40 PM", "Latest", "B text", true},
        {"Version 1", "Professional · Initial rewrite · Jan 5, 2026, 2:10 PM", std::nullopt, "A text", true},
    };
    EXPECT_EQ(panels, expected);
    // The page is named after the tone of the version newest by date, B, and not after C, which
    // heads the versions with Concise.
    EXPECT_EQ(view->navigationTitle(), "Casual");
    EXPECT_EQ(view->findChild<QLabel*>("historyDetailTitle")->text(), "Casual");
    EXPECT_EQ(view->findChild<QLabel*>("historyDetailSubtitle")->text(), "3 versions · Jan 5, 2026, 3:30 PM");
}

TEST_F(HistoryDetailTest, OfTwoNewestVersionsOnlyOneCarriesTheBadge) {
    // Stored dates have whole seconds, so two versions of one second tie; the history model
    // takes the one added last as the latest.
    const auto first = version("first", 30);
    const auto second = version("second", 30);
    const RewriteHistorySession tied = session({first, second});
    auto view = show(tied);
    const QList<Shown> panels = shown(*view);
    ASSERT_EQ(panels.size(), 3);
    EXPECT_EQ(panels[1].title, "Version 2");
    // Panel 1 is `second`, stored at index 1. With equal dates the later place in the array wins,
    // and `first` in panel 2 goes without the badge although its date is no older.
    EXPECT_EQ(panels[1].badge, "Latest");
    EXPECT_EQ(panels[2].badge, std::nullopt);
    EXPECT_EQ(tied.latestVersion()->id, second.id);
    EXPECT_EQ(view->findChild<QLabel*>("historyDetailSubtitle")->text(), "2 versions · Jan 5, 2026, 3:30 PM");
}

TEST_F(HistoryDetailTest, CopyButtonsCopyTheStoredTextAndBlankTextsCannotBeCopied) {
    // The stored order turns round on the page: panel 1 is version 3, which holds white space
    // alone, panel 2 is version 2 and panel 3 is version 1.
    auto view = show(session({version("one", 1), version("  exact\ttext \n", 2), version(" \n\t", 3)}));
    const QList<TextPanel*> panels = view->panels();
    ASSERT_EQ(panels.size(), 4);
    panels[0]->copyButton()->click();
    panels[2]->copyButton()->click();  // version 2
    EXPECT_EQ(host.copied, QStringList({"source", "  exact\ttext \n"}));
    EXPECT_EQ(host.huds, (QList<HudMessage>{{"Copied original", "checkmark.circle.fill"},
                                            {"Copied version 2", "checkmark.circle.fill"}}));
    // White space counts as blank, so the panel shows a notice in place of the text. Its button is
    // disabled, which keeps the notice from being copied as if it were the version.
    EXPECT_EQ(panels[1]->shownText(), "No text was saved for this version.");
    EXPECT_FALSE(panels[1]->copyButton()->isEnabled());
}

TEST_F(HistoryDetailTest, ALegacyEntryWithoutOriginalOrVersions) {
    auto view = show(session({}, ""));
    const QList<Shown> panels = shown(*view);
    ASSERT_EQ(panels.size(), 1);
    EXPECT_EQ(panels[0].text, "Original text was not saved for this legacy entry.");
    EXPECT_FALSE(panels[0].copyEnabled);
    // With no version to take a tone from, the title falls back to Professional.
    EXPECT_EQ(view->navigationTitle(), "Professional");
    EXPECT_EQ(view->findChild<QLabel*>("historyDetailSubtitle")->text(), "0 versions · Jan 5, 2026, 3:30 PM");
    // Copying an empty text does nothing at all.
    view->copy(QString(), "Copied original");
    EXPECT_TRUE(host.huds.isEmpty());
}

TEST_F(HistoryDetailTest, DeleteHandsTheWholeSessionToTheOwner) {
    const RewriteHistorySession shownSession = session({version("x", 1)});
    auto view = show(shownSession);
    view->findChild<QAbstractButton*>("deleteSessionButton")->click();
    // Comparing whole sessions, not just ids, checks that the owner receives the session as it was
    // shown.
    EXPECT_EQ(deleted, QList<RewriteHistorySession>{shownSession});
    EXPECT_TRUE(host.huds.isEmpty());
}

TEST_F(HistoryDetailTest, AGoneSessionOffersGoHome) {
    // Start from a history section, so that ending at home is the button's doing.
    host.setSelectedSection(AppSection::history(QUuid::createUuid()));
    auto view = show(std::nullopt);
    EXPECT_EQ(view->navigationTitle(), "History");
    EXPECT_TRUE(view->panels().isEmpty());
    ASSERT_NE(visibleChild(view.get(), "historyUnavailable"), nullptr);
    view->findChild<QAbstractButton*>("goHomeButton")->click();
    EXPECT_EQ(host.selectedSection(), AppSection::home());
}

// A million characters lay out only what shows, and a word or URL wider than the column wraps
// between characters: at the narrowest detail pane every button and text stays inside the page.
TEST_F(HistoryDetailTest, LongTextsAndUnbrokenWordsStayInsideTheNarrowestPage) {
    QString million;
    while (million.size() < 1'000'000) {
        million += QStringLiteral("lorem ipsum dolor sit amet ");
    }
    const QString url = QStringLiteral(
        "https://docs.example.org/guides/accessibility/keyboard-navigation/focus-management/"
        "reading-order?section=tab-stops&version=2024-11-03T09&lang=en-GB#examples");
    const QList<std::pair<const char*, RewriteHistorySession>> cases{
        {"a million characters", session({version(QString(1'000'000, QLatin1Char('x')), 1)}, million)},
        {"an 800-character word", session({version(QString(800, QLatin1Char('w')), 1)}, url)},
    };
    // The detail pane of the smallest window beside the widest sidebar.
    constexpr int narrowest = 760 - 340;
    for (const auto& [name, longSession] : cases) {
        SCOPED_TRACE(name);
        auto view = show(longSession);
        view->resize(narrowest, 520);
        // Let pending layout work run, or the positions below could be those of the old size.
        QCoreApplication::processEvents();
        for (const TextPanel* panel : view->panels()) {
            // QRect::right() is left + width - 1, so a panel that ends flush with the 420-pixel
            // page gives 419. The button checks map the point just past the right edge instead,
            // where 420 is still inside.
            const QRect placed(panel->mapTo(view.get(), QPoint()), panel->size());
            EXPECT_LE(placed.right(), narrowest);
            const QWidget* copy = panel->copyButton();
            EXPECT_LE(copy->mapTo(view.get(), QPoint(copy->width(), 0)).x(), narrowest);
            const auto* body = panel->findChild<LongTextView*>();
            // The body may not grow with a million characters: its height is capped at `tallest`
            // plus the padding above and below.
            EXPECT_LE(body->height(), LongTextView::tallest + 2 * LongTextView::padding);
        }
        const QWidget* remove = view->findChild<QWidget*>("deleteSessionButton");
        EXPECT_LE(remove->mapTo(view.get(), QPoint(remove->width(), 0)).x(), narrowest);
        EXPECT_EQ(view->panels().first()->shownText(), longSession.originalText);
    }
}

// What the user selects and copies in a text is that text, also across the places where a long
// paragraph was cut for layout and across Windows line ends.
TEST(LongTextViewTest, CopyingASelectionGivesTheTextItself) {
    const QString text = QString(9000, QLatin1Char('a')) + QStringLiteral(" tail\r\nsecond line\nthird");
    LongTextView view(text, CTTheme::ink());
    view.selectAll();
    view.copy();
    EXPECT_EQ(QGuiApplication::clipboard()->text(), text);
    // Takes positions in the laid-out document, which are not those of the text: a cut adds a
    // position, while \r\n is two characters in the text but one break in the document.
    const auto copyBetween = [&view](int from, int to) {
        QTextCursor cursor = view.textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        view.setTextCursor(cursor);
        view.copy();
        return QGuiApplication::clipboard()->text();
    };
    // The selection spans 20 positions but 19 characters are expected, because one position is the
    // break put in by the cut. That break must not reach the clipboard as a line end.
    EXPECT_EQ(copyBetween(3990, 4010), text.mid(3990, 19)) << "across a cut made for layout";
    const int tail = view.document()->find(QStringLiteral(" tail")).selectionStart();
    const int third = view.document()->find(QStringLiteral("thi")).selectionEnd();
    EXPECT_EQ(copyBetween(tail, third), QStringLiteral(" tail\r\nsecond line\nthi"));
}

// A text that fits is shown whole, with nothing to scroll; a longer one stops growing at the
// tallest height and scrolls.
TEST(LongTextViewTest, GrowsWithItsTextUpToTheTallestHeight) {
    QString paragraph;
    while (paragraph.size() < 300) {
        paragraph += QStringLiteral("lorem ipsum dolor sit amet ");
    }
    for (const int lines : {1, 3, 12}) {
        SCOPED_TRACE(lines);
        QStringList text;
        for (int line = 0; line < lines; ++line) {
            text << QStringLiteral("line %1").arg(line);
        }
        LongTextView view(text.join(QLatin1Char('\n')), CTTheme::ink());
        view.resize(400, view.heightForWidth(400));
        view.show();
        QCoreApplication::processEvents();
        EXPECT_EQ(view.verticalScrollBar()->maximum(), 0);
        EXPECT_LT(view.height(), LongTextView::tallest);
    }
    // Forty paragraphs of 324 characters (12 copies of 27) exceed the cap, so the height asked for
    // stops there and the rest has to be scrolled.
    LongTextView tall(QStringList(40, paragraph).join(QLatin1Char('\n')), CTTheme::ink());
    EXPECT_EQ(tall.heightForWidth(400), LongTextView::tallest + 2 * LongTextView::padding);
    tall.resize(400, tall.heightForWidth(400));
    tall.show();
    QCoreApplication::processEvents();
    EXPECT_GT(tall.verticalScrollBar()->maximum(), 0);
}

TEST(TextPiecesTest, CutsAtLineBreaksAndLongParagraphsBetweenWordsOrCharacters) {
    // Three emoji of two UTF-16 units each and two joiners make 8 units, which count towards the
    // limit of 10 used below.
    const QString family = QString::fromUtf8("\U0001F468\u200D\U0001F469\u200D\U0001F467");  // one cluster
    struct Case {
        const char* name;
        QString text;
        QStringList pieces;
    };
    // With a limit of 10, "aaaa bbb cc dd" is cut after the space at index 8, leaving a 9-unit
    // piece. In the cluster case a cut at 10 would fall inside the family, which starts at 8, so
    // the first piece ends there; the family and "xy" then fill the next one exactly.
    const std::vector<Case> cases{
        {"line breaks", "one\ntwo\r\n\nthree", {"one", "two", "", "three"}},
        {"after the last space in the second half", "aaaa bbb cc dd", {"aaaa bbb ", "cc dd"}},
        {"between characters in a word", "abcdefghijklmn", {"abcdefghij", "klmn"}},
        {"never inside a cluster", "abcdefgh" + family + "xyz", {"abcdefgh", family + "xy", "z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TextPieces pieces(c.text, 10);
        EXPECT_EQ(pieces.pieces(), c.pieces);
        // Positions count one break between neighbouring pieces, whether it was a line end or a
        // cut. For the 14 letters the joined length is 15, yet textBetween() has to return 14
        // characters; for \r\n it has to give back both.
        const qsizetype joined = pieces.pieces().join(QLatin1Char('\n')).size();
        EXPECT_EQ(pieces.textBetween(0, joined), c.text);
    }
}

}  // namespace
}  // namespace tavlen
