// The root of the main window: the session check, the sign-in screen with its pending card and
// error, the unreachable-service notice with Retry, the notice of a missing keyring, and the
// shell once somebody is signed in.
#include <QAbstractButton>
#include <QAccessible>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

#include "tests/ui/MainWindowFixture.h"
#include "ui/kit/InlineFeedback.h"
#include "ui/main/ActivitySpinner.h"
#include "ui/main/AuthView.h"
#include "ui/main/MainWindow.h"

namespace tavlen {
namespace {

using namespace std::chrono_literals;

class MainWindowTest : public MainWindowFixture {
protected:
    QAbstractButton* button(const char* name) { return window.findChild<QAbstractButton*>(name); }
    bool shows(const char* name) { return visibleChild(&window, name) != nullptr; }

    MainWindow window{host};
};

TEST_F(MainWindowTest, ChecksTheSessionFirstEvenWithAUserPresent) {
    window.show();
    EXPECT_EQ(window.currentPage(), "loading");
    const auto* spinner = window.findChild<ActivitySpinner*>("sessionSpinner");
    ASSERT_NE(spinner, nullptr);
    EXPECT_EQ(spinner->accessibleName(), "Checking session");
    // Read as a busy progress indicator, not as a plain filler.
    QAccessibleInterface* readAs =
        QAccessible::queryAccessibleInterface(const_cast<ActivitySpinner*>(spinner));
    EXPECT_EQ(readAs->role(), QAccessible::ProgressBar);
    EXPECT_TRUE(readAs->state().busy);
    for (const QLabel* label : window.findChild<QWidget*>("loading")->findChildren<QLabel*>()) {
        EXPECT_TRUE(label->text().isEmpty()) << "the loading page shows no text";
    }
    EXPECT_GE(window.minimumSizeHint().width(), 760);
    EXPECT_GE(window.minimumSizeHint().height(), 520);

    // The stored session is being checked with the service: still the spinner.
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    auto restoring = auth.restoreInitialSession();
    ASSERT_TRUE(waitUntil([&] { return auth.isLoading() || auth.hasRestoredInitialSession(); }));
    if (!auth.hasRestoredInitialSession()) {
        EXPECT_EQ(window.currentPage(), "loading");
    }
    QCoro::waitFor(std::move(restoring));
    ASSERT_EQ(window.currentPage(), "signedIn");
    ASSERT_NE(window.shell(), nullptr);
    EXPECT_EQ(window.shell()->selectedSection(), AppSection::home());
}

// The page hands its focus to "Log In" without claiming it too: a screen reader finds one object
// with the focus, the button.
TEST_F(MainWindowTest, OnlyTheSignInButtonSaysItHasTheFocus) {
    window.show();
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    QCoro::waitFor(auth.restoreInitialSession());
    ASSERT_EQ(window.currentPage(), "signIn");
    QAbstractButton* logIn = button("logInButton");
    ASSERT_TRUE(waitUntil([&] { return logIn->hasFocus(); }));
    QStringList focused;
    for (QWidget* widget : window.findChildren<QWidget*>()) {
        if (widget->isVisible() && QAccessible::queryAccessibleInterface(widget)->state().focused) {
            focused.append(widget->objectName() + QLatin1Char(':') + widget->metaObject()->className());
        }
    }
    EXPECT_EQ(focused, QStringList{"logInButton:tavlen::CTButton"});
}

TEST_F(MainWindowTest, NobodyStoredShowsTheSignInScreen) {
    window.show();
    QCoro::waitFor(auth.restoreInitialSession());
    EXPECT_EQ(window.currentPage(), "signIn");
    EXPECT_EQ(window.shell(), nullptr);
    EXPECT_EQ(window.findChild<QWidget*>("signInColumn")->width(), AuthView::columnWidth);
    EXPECT_TRUE(shows("logInButton"));
    EXPECT_TRUE(shows("createAccountButton"));
    EXPECT_FALSE(shows("pendingSignInCard"));
    EXPECT_FALSE(shows("serviceUnreachableNotice"));
    EXPECT_FALSE(shows("signInError"));
}

TEST_F(MainWindowTest, TheButtonsStartTheTwoBrowserSignInsAndWaitWhilePending) {
    window.show();
    service.control().script("/api/native/poll", stillPending());
    QCoro::waitFor(auth.restoreInitialSession());

    button("logInButton")->click();
    ASSERT_EQ(browser.opened.size(), 1);
    EXPECT_EQ(browser.opened[0].path(), "/login");
    EXPECT_FALSE(QUrlQuery(browser.opened[0]).hasQueryItem("auth_flow"));
    EXPECT_TRUE(shows("pendingSignInCard"));
    EXPECT_EQ(window.findChild<QLabel*>("pendingSignInMessage")->text(), "Waiting for browser sign-in...");
    EXPECT_FALSE(button("logInButton")->isEnabled());
    EXPECT_FALSE(button("createAccountButton")->isEnabled());

    button("cancelSignInButton")->click();
    EXPECT_FALSE(shows("pendingSignInCard"));
    EXPECT_TRUE(button("logInButton")->isEnabled());
    EXPECT_TRUE(button("createAccountButton")->isEnabled());

    button("createAccountButton")->click();
    ASSERT_EQ(browser.opened.size(), 2);
    EXPECT_EQ(browser.opened[1].path(), "/signup");
    EXPECT_EQ(QUrlQuery(browser.opened[1]).queryItemValue("auth_flow"), "signup");
    button("cancelSignInButton")->click();
}

TEST_F(MainWindowTest, TheBrowserCallbackOpensTheShellAtHome) {
    window.show();
    service.control().script("/api/native/poll", stillPending());  // the callback, not a poll, signs in
    QCoro::waitFor(auth.restoreInitialSession());
    host.setSelectedSection(AppSection::settings());
    host.setSelectedSection(AppSection::home());
    button("logInButton")->click();
    QCoro::waitFor(auth.handleCallback(visit(browser.opened.value(0))));
    ASSERT_EQ(window.currentPage(), "signedIn");
    EXPECT_EQ(window.shell()->selectedSection(), AppSection::home());
    EXPECT_EQ(window.shell()->detail()->objectName(), "homeDetail");

    // Signing out returns to the sign-in screen; the next sign-in gets a new shell.
    QCoro::waitFor(auth.signOut());
    EXPECT_EQ(window.currentPage(), "signIn");
}

TEST_F(MainWindowTest, ASignInErrorShowsInTheDangerColourUnderTheButtons) {
    window.show();
    service.control().script("/api/native/poll", stillPending());
    QCoro::waitFor(auth.restoreInitialSession());
    button("logInButton")->click();
    // The poll gives up after its time limit and says so.
    for (int i = 0; i < AuthStore::maxPollAttempts + 2 && !auth.errorMessage(); ++i) {
        ASSERT_TRUE(waitUntil([&] { return clock.sleepers() > 0 || auth.errorMessage(); }));
        clock.advance(AuthStore::pendingPollInterval);
    }
    ASSERT_TRUE(waitUntil([&] { return shows("signInError"); }));
    const auto* error = window.findChild<InlineFeedback*>("signInError");
    EXPECT_EQ(error->message(), "Sign-in timed out. Start again from Login or Create Account.");
    EXPECT_FALSE(shows("pendingSignInCard"));
    EXPECT_TRUE(button("logInButton")->isEnabled());
}

TEST_F(MainWindowTest, AnUnreachableServiceOffersRetryInsteadOfSignIn) {
    window.show();
    vault.stored = QString::fromStdString(service.control().issueSession().token);
    service.control().script("/api/native/me", {answer(503), answer(503)});
    QCoro::waitFor(auth.restoreInitialSession());
    EXPECT_EQ(window.currentPage(), "offline");
    EXPECT_TRUE(shows("serviceUnreachableNotice"));
    EXPECT_FALSE(shows("logInButton"));
    EXPECT_FALSE(shows("createAccountButton"));

    // Retry checks at once; still unreachable keeps the notice.
    button("retrySessionCheckButton")->click();
    ASSERT_TRUE(waitUntil(
        [&] { return service.control().requests("/api/native/me").size() == 2 && !auth.isLoading(); }));
    EXPECT_EQ(window.currentPage(), "offline");

    // The service is back: the next retry signs in without anything else.
    button("retrySessionCheckButton")->click();
    ASSERT_TRUE(waitUntil([&] { return window.currentPage() == "signedIn"; }));
}

// A keyring that cannot be used is not an outage: the sign-in stays possible, and both the sign-in
// screen and the signed-in window say that it lasts only until quit, and how to keep it.
TEST_F(MainWindowTest, WithoutAKeyringTheSignInStaysAndSaysHowLongItLasts) {
    window.show();
    vault.failReads = true;
    vault.failSaves = true;
    service.control().script("/api/native/poll", stillPending());
    QCoro::waitFor(auth.restoreInitialSession());
    EXPECT_EQ(window.currentPage(), "signIn");
    EXPECT_FALSE(shows("serviceUnreachableNotice"));
    EXPECT_TRUE(shows("logInButton"));
    EXPECT_TRUE(button("logInButton")->isEnabled());
    ASSERT_TRUE(shows("keyringUnavailableNotice"));
    QStringList texts;
    for (const QLabel* label : visibleChild(&window, "keyringUnavailableNotice")->findChildren<QLabel*>()) {
        texts << label->text();
    }
    EXPECT_EQ(texts, QStringList({"No keyring available",
                                  "No keyring is available, so your sign-in lasts only until Tavlen Text "
                                  "quits. To stay signed in, install and unlock a keyring such as GNOME "
                                  "Keyring or KWallet."}));

    button("logInButton")->click();
    QCoro::waitFor(auth.handleCallback(visit(browser.opened.value(0))));
    ASSERT_EQ(window.currentPage(), "signedIn");
    const auto* notice =
        qobject_cast<const InlineFeedback*>(visibleChild(&window, "keyringUnavailableNotice"));
    ASSERT_NE(notice, nullptr);
    EXPECT_TRUE(notice->message().startsWith("No keyring is available"));
}

}  // namespace
}  // namespace tavlen
