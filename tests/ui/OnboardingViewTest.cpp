// The setup sheet against a real rewrite store whose desktop answers are scripted.
#include "model/LocalizedError.h"
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "tests/stores/ManualClock.h"
#include "tests/stores/StoreTestSupport.h"
#include "tests/ui/ManualUiClock.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/CTTheme.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/onboarding/OnboardingArt.h"
#include "ui/onboarding/OnboardingView.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QCoro/QCoroSignal>
#include <QDir>
#include <QLabel>
#include <QPointer>
#include <QTest>

namespace tavlen {
namespace {

using Page = OnboardingPage;

// Drives the setup sheet through its four pages by key, click and direct call, and checks what it
// shows and which callbacks it calls. sheet() builds the view with callbacks that count starts,
// finishes and settings openings; the finish one then waits until a test emits released on the
// gate, where false becomes a thrown error. The desktop double's trusted flag decides the
// accessibility gate, and tests tell the view of a change through refreshAccessibility(). The
// appearance is shared by the whole process, so tests that change it set light again at the end.
class FinishGate : public QObject {
    Q_OBJECT
signals:
    void released(bool succeeded);
};

class ServiceRefused : public LocalizedError {
public:
    QString errorDescription() const override {
        return QStringLiteral("The service could not complete setup.");
    }
};

class OnboardingViewTest : public testing::Test, protected StoresOnTheServiceDouble {
protected:
    // The view is not owned by the fixture: WA_DeleteOnClose deletes it after an accepted close,
    // and the QPointer then turns null. A test that leaves its sheet open has to delete it. The
    // callbacks capture the fixture, so they must not run once the test is over.
    QPointer<OnboardingView> sheet(bool requiresCompletion) {
        auto* view = new OnboardingView(
            requiresCompletion, [this] { ++starts; },
            [this]() -> QCoro::Task<> {
                ++finishes;
                // The count goes up before this wait, so a test can see a finish that is still
                // running. A signal emitted before the wait begins would be lost, which is why
                // tests call primaryAction() first and emit afterwards.
                const bool succeeded = co_await qCoro(&gate, &FinishGate::released);
                if (!succeeded)
                    throw ServiceRefused();
            },
            rewrites, [this] { ++settingsOpened; }, clock);
        view->setAttribute(Qt::WA_DeleteOnClose);
        view->show();
        return view;
    }
    static void press(OnboardingView& view, Qt::Key key) { QTest::keyClick(&view, key); }
    static CTButton* button(OnboardingView& view, const char* name) {
        return view.findChild<CTButton*>(QString::fromLatin1(name));
    }
    // Reads the hint's own hidden flag, so the answer does not depend on whether its parents are
    // on screen.
    static bool hintShown(OnboardingView& view) {
        return !view.findChild<QWidget*>(QStringLiteral("onboardingGateHint"))->isHidden();
    }
    static QString counter(OnboardingView& view) {
        return view.findChild<QLabel*>(QStringLiteral("onboardingCounter"))->text();
    }

    ManualUiClock clock;
    FinishGate gate;
    int starts = 0;
    int finishes = 0;
    int settingsOpened = 0;
};

TEST_F(OnboardingViewTest, FirstRunHoldsTheUserOnTheAccessibilityPageUntilAccessIsAllowed) {
    desktop.trusted = false;
    auto view = sheet(true);
    EXPECT_EQ(counter(*view), "1 of 4");
    EXPECT_TRUE(button(*view, "onboardingBack")->isHidden()) << "invisible on the first page";
    EXPECT_FALSE(view->findChild<CTButton*>("onboardingClose")) << "first run has no Close button";
    // The first page is not gated: Return moves on although access is missing.
    press(*view, Qt::Key_Return);
    ASSERT_EQ(view->selectedPage(), Page::accessibility);
    EXPECT_FALSE(button(*view, "onboardingPrimary")->isEnabled());
    EXPECT_TRUE(hintShown(*view));
    press(*view, Qt::Key_Return);
    EXPECT_EQ(view->selectedPage(), Page::accessibility) << "Return does nothing at the gate";

    QTest::mouseClick(button(*view, "openAccessibility"), Qt::LeftButton);
    EXPECT_EQ(settingsOpened, 1) << "not trusted: the desktop's settings open too";
    EXPECT_EQ(desktop.prompts.last(), true);

    desktop.trusted = true;
    view->refreshAccessibility();  // what coming back to the program does
    EXPECT_TRUE(view->findChild<QWidget*>("accessAllowed"));
    EXPECT_FALSE(hintShown(*view));
    EXPECT_TRUE(button(*view, "onboardingPrimary")->isEnabled());
    // Carries out pending deleteLater() calls now, so that no widget the refresh discarded is
    // still there to receive the click.
    QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QTest::mouseClick(button(*view, "onboardingPrimary"), Qt::LeftButton);
    EXPECT_EQ(view->selectedPage(), Page::shortcuts);

    // Escape and the window's close button do not end a first run.
    press(*view, Qt::Key_Escape);
    // An accepted close would hide the sheet and have it deleted, so a sheet still visible shows
    // that the close was refused.
    view->close();
    EXPECT_TRUE(view->isVisible());
    delete view;
}

TEST_F(OnboardingViewTest, AccessRevokedAfterTheAccessibilityPageKeepsFinishSetupOff) {
    auto view = sheet(true);
    // Access is still allowed for these two steps, which lead past the gate to the shortcut page;
    // it is withdrawn only afterwards.
    view->primaryAction();
    view->primaryAction();
    desktop.trusted = false;
    view->refreshAccessibility();
    view->primaryAction();
    ASSERT_EQ(view->selectedPage(), Page::ready) << "the shortcut page is never gated";
    EXPECT_EQ(counter(*view), "4 of 4");
    EXPECT_EQ(view->primaryButtonLabel(), "Finish Setup");
    EXPECT_FALSE(button(*view, "onboardingPrimary")->isEnabled());
    EXPECT_FALSE(hintShown(*view));
    // A direct call goes past the disabled button, so the action itself has to refuse as well.
    view->primaryAction();
    EXPECT_EQ(finishes, 0);
    delete view;
}

TEST_F(OnboardingViewTest, AFailedFinishIsShownAndASuccessfulOneClosesTheSheet) {
    auto view = sheet(true);
    for (int step = 0; step < 3; ++step)
        view->primaryAction();
    // Three steps lead from page 1 to page 4, and this fourth call starts the finish. It returns
    // as soon as the callback waits on the gate, so the checks below see the sheet while it is
    // busy.
    view->primaryAction();
    EXPECT_EQ(finishes, 1);
    EXPECT_EQ(view->primaryButtonLabel(), "Finishing…");
    EXPECT_FALSE(button(*view, "onboardingPrimary")->isEnabled());
    EXPECT_FALSE(button(*view, "onboardingBack")->isEnabled());
    view->primaryAction();
    EXPECT_EQ(finishes, 1) << "no second finish while one runs";

    emit gate.released(false);
    // The thrown error reaches the sheet through a coroutine, so the event loop is run until the
    // message appears instead of expecting it at once.
    ASSERT_TRUE(QTest::qWaitFor([&] { return view->errorMessage().has_value(); }));
    EXPECT_EQ(view->errorMessage(), "The service could not complete setup.");
    EXPECT_TRUE(view->findChild<QWidget*>("onboardingError"));
    EXPECT_TRUE(button(*view, "onboardingPrimary")->isEnabled());
    EXPECT_EQ(view->selectedPage(), Page::ready);

    view->primaryAction();
    // The gate is still closed here, so the message was cleared by the attempt, not by its
    // success.
    EXPECT_FALSE(view->errorMessage()) << "a new attempt clears the message first";
    emit gate.released(true);
    // Null is tested first because the closed sheet may already have been deleted during the wait.
    EXPECT_TRUE(QTest::qWaitFor([&] { return view.isNull() || !view->isVisible(); }));
    EXPECT_EQ(starts, 1);
}

TEST_F(OnboardingViewTest, AReviewNeverGatesAndClosesWithoutFinishing) {
    desktop.trusted = false;
    auto view = sheet(false);
    const auto primaryName = [&] {
        return QAccessible::queryAccessibleInterface(button(*view, "onboardingPrimary"))
            ->text(QAccessible::Name);
    };
    EXPECT_EQ(primaryName(), "Continue");
    // Trust is off the whole time, so reaching the last page shows that a review passes the
    // accessibility page without access.
    for (int step = 0; step < 3; ++step)
        view->primaryAction();
    EXPECT_EQ(primaryName(), "Done") << "read aloud as it reads on the screen";
    QCoreApplication::processEvents();
    // A widget that loses its parent becomes a top-level window, so a page taken out of the sheet
    // but left visible would turn up in this list.
    for (const QWidget* window : QApplication::topLevelWidgets()) {
        EXPECT_FALSE(window->isVisible() && window != view)
            << "a page left behind shows as a window of its own";
    }
    EXPECT_EQ(view->selectedPage(), Page::ready);
    EXPECT_EQ(view->primaryButtonLabel(), "Done");
    EXPECT_TRUE(button(*view, "onboardingPrimary")->isEnabled());
    view->goBack();
    EXPECT_EQ(view->selectedPage(), Page::shortcuts);
    press(*view, Qt::Key_Escape);
    EXPECT_TRUE(view.isNull() || !view->isVisible());
    EXPECT_EQ(finishes, 0);
    EXPECT_EQ(starts, 0) << "a review reports no start";
}

TEST_F(OnboardingViewTest, TheStartIsReportedOncePerPresentation) {
    auto view = sheet(true);
    // Hiding and showing the same sheet is still one presentation; only the new sheet below brings
    // the count to 2.
    view->hide();
    view->show();
    EXPECT_EQ(starts, 1);
    delete view;
    auto again = sheet(true);
    EXPECT_EQ(starts, 2);
    delete again;
}

TEST_F(OnboardingViewTest, OpeningSettingsWhileTrustedShowsTheBadgeAndOpensNothing) {
    auto view = sheet(true);
    desktop.trusted = false;
    view->refreshAccessibility();
    view->primaryAction();
    // Access comes back without a refresh, so the view's last answer is out of date and
    // requestAccessibility() has to ask again before deciding whether to open the settings.
    desktop.trusted = true;
    view->requestAccessibility();
    EXPECT_EQ(settingsOpened, 0);
    EXPECT_TRUE(view->hasAccessibilityPermission());
    delete view;
}

TEST(OnboardingPages, RawValuesAndProgressBars) {
    EXPECT_EQ(onboardingPageFromRawValue(2), Page::shortcuts);
    EXPECT_FALSE(onboardingPageFromRawValue(4));
    EXPECT_FALSE(onboardingPageFromRawValue(-1));
    // The bars fill up to and including the current page: shortcuts has raw value 2 and fills 3.
    const std::pair<Page, int> cases[] = {{Page::welcome, 1}, {Page::shortcuts, 3}, {Page::ready, 4}};
    for (const auto& [page, filled] : cases) {
        OnboardingProgress progress(page);
        EXPECT_EQ(std::count_if(allOnboardingPages.begin(), allOnboardingPages.end(),
                                [&](Page bar) { return progress.isFilled(bar); }),
                  filled);
        // A screen reader reads the bars as a progress bar at the page shown, of four.
        QAccessibleInterface* readAs = QAccessible::queryAccessibleInterface(&progress);
        EXPECT_EQ(readAs->role(), QAccessible::ProgressBar);
        ASSERT_NE(readAs->valueInterface(), nullptr);
        EXPECT_EQ(readAs->valueInterface()->currentValue().toInt(), filled);
        EXPECT_EQ(readAs->valueInterface()->minimumValue().toInt(), 0);
        EXPECT_EQ(readAs->valueInterface()->maximumValue().toInt(), 4);
    }
    EXPECT_EQ(onboardingTitle(Page::shortcuts), QString::fromUtf8("Press Ctrl–Alt–R to choose a tone."));
    EXPECT_EQ(onboardingTitle(Page::ready), QString::fromUtf8("You’re ready to tavlen."));
}

// In either appearance the sheet is one colour to its corners and its pictures are drawn for it:
// no light wedges or light artwork on the dark sheet.
TEST_F(OnboardingViewTest, TheSheetAndItsPicturesFollowTheAppearance) {
    auto view = sheet(true);
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        const bool dark = appearance == Appearance::dark;
        SCOPED_TRACE(dark ? "dark" : "light");
        const QImage sheetShot = view->grab().toImage();
        // Two opposite corners are enough to catch a corner left in another colour. They are taken
        // from the image's size, which can differ from the widget's on a scaled screen.
        for (const QPoint corner : {QPoint(0, 0), QPoint(sheetShot.width() - 1, sheetShot.height() - 1)}) {
            EXPECT_EQ(sheetShot.pixelColor(corner).rgb(),
                      CTTheme::elevatedBackground().resolve(appearance).rgb());
        }
        // Both functions hand over a picture that the loop must delete. No layout holds it, so it
        // is given its preferred size before it is drawn.
        for (OnboardingImage* picture : {OnboardingImage::shortcut(), OnboardingImage::trayMenu()}) {
            picture->resize(picture->sizeHint());
            // Left of the caption, on the picture's backdrop.
            const QColor backdrop = picture->grab().toImage().pixelColor(12, 250);
            // Comparing with dark checks both ways: lightness must be below 0.3 in dark and at
            // least 0.3 in light.
            EXPECT_EQ(backdrop.lightnessF() < 0.3, dark) << picture->accessibleName().toStdString();
            delete picture;
        }
    }
    ThemeAppearance::instance().setAppearance(Appearance::light);
    delete view;
}

TEST_F(OnboardingViewTest, Screenshots) {
    desktop.trusted = false;
    auto view = sheet(true);
    view->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(view));  // the primary button's focus ring shows
    const QDir dir(QStringLiteral(TAVLEN_SCREENSHOT_DIR));
    dir.mkpath(QStringLiteral("."));
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        const QString suffix = appearance == Appearance::dark ? "-dark.png" : "-light.png";
        // The light round ends on the last page, so the dark round has to walk back before it
        // starts.
        while (view->currentIndex() > 0)
            view->goBack();
        for (const Page page : allOnboardingPages) {
            // Runs the calls due within half a second, then delivers posted events, so the picture
            // shows the page after both.
            clock.advance(std::chrono::milliseconds(500));
            QApplication::sendPostedEvents();
            EXPECT_TRUE(view->grab().save(dir.filePath("onboarding-" + QString::number(int(page)) + suffix)));
            // The gated page is saved first; access is allowed only then, as the next step would
            // otherwise be refused.
            if (page == Page::accessibility) {
                desktop.trusted = true;
                view->refreshAccessibility();
            }
            // On the last page the action would start a finish, and nothing here releases the
            // gate.
            if (page != Page::ready)
                view->primaryAction();
        }
        // Takes access away again so that the dark round also pictures the accessibility page with
        // its gate closed.
        desktop.trusted = false;
        view->refreshAccessibility();
    }
    ThemeAppearance::instance().setAppearance(Appearance::light);
    delete view;
}

}  // namespace
}  // namespace tavlen

#include "OnboardingViewTest.moc"
