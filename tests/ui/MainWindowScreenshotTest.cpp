// Renders the main window in its key states, light and dark, to PNG files under the build folder
// for review, with the keyboard focus on one control of each page so that its ring shows, and
// checks that each page paints the window background of its appearance.
#include <QAbstractButton>
#include <QDir>
#include <QImage>
#include <QJsonDocument>
#include <QTest>

#include "tests/ui/MainWindowFixture.h"
#include "ui/kit/CTTheme.h"
#include "ui/main/HomeDetailView.h"
#include "ui/main/MainWindow.h"

namespace tavlen {
namespace {

// Runs each window state once per appearance, saves a picture of it and checks one background
// pixel. SetUp() switches the appearance and shows the window; a test then scripts the service's
// replies, brings the stores to the wanted state, may focus a control, and calls shoot(). Replies
// are scripted before the step that fetches them, and states that arrive later are awaited before
// the picture is taken.
class MainWindowScreenshots : public MainWindowFixture, public testing::WithParamInterface<Appearance> {
protected:
    void SetUp() override {
        MainWindowFixture::SetUp();
        // The window is a member and so already built at this point; it has to follow the switch.
        // The base fixture's TearDown() goes back to light.
        ThemeAppearance::instance().setAppearance(GetParam());
        window.resize(MainWindow::defaultSize);
        window.show();
        window.activateWindow();
        // The focus ring needs an active window. A fatal failure here makes the test framework
        // skip the test body.
        ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    }

    void focus(const char* objectName) {
        // Several pages may hold a control of the same name, so the visible one is taken.
        QWidget* control = visibleChild(&window, objectName);
        ASSERT_NE(control, nullptr) << objectName;
        control->setFocus(Qt::TabFocusReason);
    }

    // Saves the window and checks the background colour at a point inside the page.
    void shoot(const QString& name, QPoint backgroundPoint = QPoint(6, 6)) {
        // Lets pending layout and page changes finish, so the picture does not show the state
        // before.
        QCoreApplication::processEvents();
        const QImage image = window.centralWidget()->grab().toImage();
        // Keeps the two runs apart, as in main-offline-dark.png and main-offline-light.png;
        // otherwise the second would overwrite the first.
        const QString suffix = GetParam() == Appearance::dark ? "-dark" : "-light";
        const QDir dir(QStringLiteral(TAVLEN_SCREENSHOT_DIR));
        // Creates the folder itself, since saving an image does not.
        dir.mkpath(QStringLiteral("."));
        ASSERT_TRUE(image.save(dir.filePath("main-" + name + suffix + ".png"))) << name.toStdString();
        EXPECT_EQ(image.pixelColor(backgroundPoint).rgb(), themed(CTTheme::windowBackground()).rgb())
            << name.toStdString();
    }

    // Just inside the detail pane's top-left corner: background in every page.
    QPoint detailCorner() const {
        // Mapped to the central widget because that is what shoot() grabs; a point in other
        // coordinates would test the wrong pixel.
        const QWidget* pane = window.findChild<QWidget*>("detailPane");
        return pane->mapTo(window.centralWidget(), QPoint(4, 4));
    }

    void fillHistory() {
        const QStringList originals{
            "hey, can u send me the report by tmrw? i need it before the meeting with the client",
            "write a prompt that makes the model list three risks of the migration plan",
            "thx for the quick reply, will look at the draft tomorrow morning",
            "We regret to inform you that the shipment is delayed by two weeks.",
        };
        // Indexed in step with the originals above, so both lists need the same length.
        const RewriteTone tones[] = {RewriteTone::professional, RewriteTone::improvePrompt,
                                     RewriteTone::casual, RewriteTone::concise};
        for (int i = 0; i < originals.size(); ++i) {
            // Overwritten on each pass, so it ends as the fourth session, which then gets a second
            // version below.
            shown = record(originals[i], "Rewritten: " + originals[i], tones[i]);
        }
        record(originals.last(), "The shipment is two weeks late.", RewriteTone::concise,
               RewriteGenerationReason::regenerate, shown);
    }

    // Declared in the derived class, so it is built after the host it uses and destroyed before
    // it.
    MainWindow window{host};
    QUuid shown;
};

TEST_P(MainWindowScreenshots, SignInAndPending) {
    // Holds the sign-in in its pending state long enough to be pictured.
    service.control().script("/api/native/poll", stillPending());
    QCoro::waitFor(auth.restoreInitialSession());
    focus("logInButton");
    shoot("sign-in");
    window.findChild<QAbstractButton*>("logInButton")->click();
    ASSERT_TRUE(window.findChild<QWidget*>("cancelSignInButton")->hasFocus()) << "Cancel takes the focus";
    shoot("sign-in-pending");
    window.findChild<QAbstractButton*>("cancelSignInButton")->click();
}

TEST_P(MainWindowScreenshots, ServiceUnreachable) {
    // Restores by hand, as signIn() asserts that a session results, while here the service answers
    // 503 to the stored token.
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    service.control().script("/api/native/me", {answer(503)});
    QCoro::waitFor(auth.restoreInitialSession());
    shoot("offline");
}

TEST_P(MainWindowScreenshots, ShellDashboardAndDetail) {
    UsageStats stats;
    stats.summary = {12840, 14, 96, 410, 0, 0, 0, 0, 0, QStringLiteral("fixGrammar")};
    stats.tones = {
        {"fixGrammar", 180}, {"professional", 120}, {"casual", 64}, {"concise", 30}, {"legacy", 6}};
    // Gives the chart an uneven but repeatable shape between 0 and 22: day 1 has 7, day 4 has 28 %
    // 23 = 5, day 23 has 0.
    for (int day = 1; day <= 30; ++day) {
        stats.days.append({QStringLiteral("2026-01-%1").arg(day, 2, 10, QLatin1Char('0')), (day * 7) % 23});
    }
    service.control().script(
        "/api/native/usage",
        {answer(200, QJsonDocument(stats.toJson()).toJson(QJsonDocument::Compact).toStdString())});
    fillHistory();
    signIn();
    // The home view does not exist until the shell is shown and starts without its cards, so both
    // are awaited.
    ASSERT_TRUE(waitUntil([&] {
        const auto* home = window.findChild<HomeDetailView*>();
        return home && home->body() == HomeDetailView::Body::cards;
    }));
    focus("historyList");
    shoot("shell-dashboard", detailCorner());

    host.setSelectedSection(AppSection::history(shown));
    focus("textPanelCopyButton");
    shoot("shell-detail", detailCorner());

    window.resize(MainWindow::minimumContentSize);
    host.setSelectedSection(AppSection::home());
    shoot("shell-dashboard-narrow", detailCorner());
}

TEST_P(MainWindowScreenshots, DashboardRetrying) {
    service.control().script("/api/native/usage", {answer(500)});
    signIn();
    // Waits on the store's error; the event turn in shoot() then lets the page show it.
    ASSERT_TRUE(waitUntil([&] { return usage.errorMessage().has_value(); }));
    shoot("shell-dashboard-error", detailCorner());
}

INSTANTIATE_TEST_SUITE_P(Appearances, MainWindowScreenshots,
                         testing::Values(Appearance::light, Appearance::dark),
                         [](const testing::TestParamInfo<Appearance>& info) {
                             // Becomes the last part of each test's name, so it must be unique and
                             // made of letters, digits or underscores.
                             return info.param == Appearance::dark ? "dark" : "light";
                         });

}  // namespace
}  // namespace tavlen
