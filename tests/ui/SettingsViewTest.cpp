// The settings page against real stores: the account through the service double, tones and
// shortcuts in private settings, the desktop's answers scripted.
#include "stores/AuthStore.h"
#include "stores/HistoryStore.h"
#include "stores/RewriteStore.h"
#include "stores/ShortcutStore.h"
#include "tests/stores/ManualClock.h"
#include "tests/stores/RecordingHotKeys.h"
#include "tests/stores/StoreTestSupport.h"
#include "ui/kit/CTButton.h"
#include "ui/kit/StatusBadge.h"
#include "ui/kit/ThemeAppearance.h"
#include "ui/kit/ToggleSwitch.h"
#include "ui/settings/SettingsFeedbackLabel.h"
#include "ui/settings/SettingsView.h"
#include "ui/settings/ShortcutRecorderSheet.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QTest>
#include <QUrlQuery>

namespace tavlen {
namespace {

// The stores, the service double, the browser and the desktop come from the base class, which is
// constructed before the members here, so the shortcut store can take its settings. Tests keep
// their views in locals, which are destroyed before the fixture and its stores.
class SettingsViewTest : public testing::Test, protected StoresOnTheServiceDouble {
protected:
    // Builds a fresh environment on each call, so a test can alter its copy before opening a page,
    // as the tests that assign checkForUpdates do. The callbacks capture the fixture and must not
    // outlive it.
    SettingsEnvironment environment() {
        return {rewrites,
                auth,
                shortcuts,
                [this] { return launchAtLoginEnabled; },
                [this](bool enabled) {
                    // Logged before the outcome is decided, so refused requests are counted too.
                    launchAtLoginRequests.append(enabled);
                    // A refusal leaves the desktop's state as it was and returns false. The page
                    // then has to read the state again to know what the switch should show.
                    if (launchAtLoginWorks)
                        launchAtLoginEnabled = enabled;
                    return launchAtLoginWorks;
                },
                browser.opener(),
                {},
                [](const NativeBilling& billing) {
                    // A plain label plays the billing card: its object name lets a test find it,
                    // and its text tells which plan the page passed in.
                    auto* card = new QLabel("billing card: " + billing.plan);
                    card->setObjectName("billingCard");
                    return card;
                }};
    }
    // The page is shown before it is returned, because showing it is part of what the tests check.
    // The caller owns it.
    std::unique_ptr<SettingsView> page(SettingsEnvironment settingsEnvironment) {
        auto view = std::make_unique<SettingsView>(settingsEnvironment, [this] { ++onboardingViews; });
        view->show();
        return view;
    }
    std::unique_ptr<SettingsView> page() { return page(environment()); }

    // Signs in by restoring a session instead of going through the browser. The order matters: the
    // user is changed first, then a token is issued and put into the vault, and only then can the
    // restore find it. waitFor() runs the event loop until the restore ends, so a page that is
    // already open receives the change meanwhile. A failed assertion leaves this helper, not the
    // calling test.
    void signIn(const devserver::UserUpdate& change = {}) {
        service.control().updateUser(change);
        vault.stored = QString::fromStdString(service.control().issueSession().token);
        QCoro::waitFor(auth.restoreInitialSession());
        ASSERT_TRUE(auth.user());
    }

    // Looks a child up by type and object name. A miss is reported with the name and returns null,
    // so callers that dereference the result at once rely on the widget being there.
    template <typename T = QWidget>
    static T* find(QWidget& view, const char* name) {
        T* found = view.findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(found) << name;
        return found;
    }
    // A hidden label counts as no message, so one comparison with an empty string covers both
    // cases. isHidden() looks at the label's own flag, so a page that is itself not on screen does
    // not change the answer.
    static QString feedback(QWidget& view, const char* name) {
        auto* label = find<SettingsFeedbackLabel>(view, name);
        return label->isHidden() ? QString() : label->text();
    }
    static QString badge(QWidget& view) { return find<StatusBadge>(view, "accessibilityBadge")->text(); }

    // Declared before the shortcut store, which is constructed with it and must be destroyed
    // first.
    RecordingHotKeys hotKeys;
    ShortcutStore shortcuts{hotKeys, settings.settings};
    // The desktop's side of the setting, which the page reads through the environment. The next
    // field decides whether a request to change it is accepted.
    bool launchAtLoginEnabled = false;
    bool launchAtLoginWorks = true;
    QList<bool> launchAtLoginRequests;
    int onboardingViews = 0;
};

TEST_F(SettingsViewTest, SignedOutShowsThePlanFallbackAndStartsEachSignIn) {
    auto view = page();
    QStringList planTexts;
    // Collects every label in the block, so the check does not depend on where in the block the
    // text stands.
    for (const QLabel* label : find(*view, "planBlock")->findChildren<QLabel*>())
        planTexts << label->text();
    EXPECT_TRUE(planTexts.contains("Billing details will appear after the app refreshes your account."));
    QTest::mouseClick(find(*view, "settingsLogIn"), Qt::LeftButton);
    QTest::mouseClick(find(*view, "settingsCreateAccount"), Qt::LeftButton);
    // The pages open some time after the clicks, so the test waits for both and then relies on
    // their order: log in first, sign up second.
    ASSERT_TRUE(waitUntil([&] { return browser.opened.size() == 2; }));
    EXPECT_EQ(browser.opened[0].path(), "/login");
    // Only sign-up carries the auth_flow parameter, so its absence here is checked as strictly as
    // its value below.
    EXPECT_FALSE(QUrlQuery(browser.opened[0]).hasQueryItem("auth_flow"));
    EXPECT_EQ(browser.opened[1].path(), "/signup");
    EXPECT_EQ(QUrlQuery(browser.opened[1]).queryItemValue("auth_flow"), "signup");
    // No browser answers in this test, so the pending sign-in is called off before it goes on.
    auth.cancelBrowserSignIn();
    QTest::mouseClick(find(*view, "viewOnboarding"), Qt::LeftButton);
    EXPECT_EQ(onboardingViews, 1);
}

TEST_F(SettingsViewTest, ASignedInUserSeesTheirAccountAndTheirPlanWithoutAnyAction) {
    auto view = page();
    devserver::UserUpdate ada;
    ada.name = "Ada Lovelace";
    ada.email = "ada@example.com";
    ada.hasBilling = true;
    ada.plan = "pro";
    // The page is already open and signed out at this point, so the account and the plan have to
    // reach it as updates.
    signIn(ada);
    ASSERT_TRUE(waitUntil([&] { return view->findChild<QLabel*>("billingCard") != nullptr; }));
    EXPECT_EQ(view->findChild<QLabel*>("billingCard")->text(), "billing card: pro");
    EXPECT_TRUE(find(*view, "logOut"));
    const QStringList texts = [&] {
        QStringList all;
        for (const QLabel* label : find(*view, "accountBlock")->findChildren<QLabel*>())
            all << label->text();
        return all;
    }();
    EXPECT_TRUE(texts.contains("Ada Lovelace"));
    EXPECT_TRUE(texts.contains("ada@example.com"));
}

// The plan changed on the service's side (rewrites used its quota, an upgrade in the browser):
// showing the page again brings it.
TEST_F(SettingsViewTest, ShowingThePageAgainFetchesThePlan) {
    devserver::UserUpdate pro;
    pro.hasBilling = true;
    pro.plan = "pro";
    signIn(pro);
    // Opened after signing in, so the card is expected at once, without a wait.
    auto view = page();
    ASSERT_EQ(view->findChild<QLabel*>("billingCard")->text(), "billing card: pro");
    devserver::UserUpdate premium;
    // Just the plan is set in this update. The test relies on the user keeping the billing turned
    // on by the first one.
    premium.plan = "premium";
    service.control().updateUser(premium);
    // show() does nothing on a visible widget, so the page has to be hidden first to be shown
    // anew.
    view->hide();
    view->show();
    ASSERT_TRUE(waitUntil([&] {
        // Looked up again on each poll, because the page may replace the card and a kept pointer
        // could then dangle. A moment without a card counts as not yet done.
        const auto* card = view->findChild<QLabel*>("billingCard");
        return card && card->text() == "billing card: premium";
    }));
}

TEST_F(SettingsViewTest, AnAccountWithoutNameOrEmailStillSaysItIsSignedIn) {
    auto view = page();
    devserver::UserUpdate anonymous;
    anonymous.name = "";
    anonymous.email = "";
    signIn(anonymous);
    ASSERT_TRUE(waitUntil([&] { return find(*view, "logOut") != nullptr; }));
    QStringList texts;
    for (const QLabel* label : find(*view, "accountBlock")->findChildren<QLabel*>())
        texts << label->text();
    // Compares the whole list, so a blank label left over for the name or the email would fail the
    // test.
    EXPECT_EQ(texts, QStringList{"Signed in"});
}

// Each button says what it does when read aloud, also where the screen shows only "Open".
TEST_F(SettingsViewTest, ButtonsAreNamedForWhatTheyDo) {
    SettingsEnvironment withUpdater = environment();
    // The update button exists only when the environment offers a check, so an empty one is
    // supplied for the sake of its name.
    withUpdater.checkForUpdates = [] {};
    auto view = page(withUpdater);
    const QList<std::pair<const char*, QString>> names{
        {"open-privacy", "Open Privacy Policy"},
        {"open-terms", "Open Terms of Service"},
        {"open-support", "Open Support"},
        {"checkForUpdates", "Check for Updates"},
        {"resetShortcuts", "Reset to default keyboard shortcuts"},
        {"viewOnboarding", "View Onboarding"},
    };
    for (const auto& [objectName, name] : names) {
        // Asks the accessibility interface, since this is where a screen reader gets the name,
        // whatever text the button shows.
        EXPECT_EQ(QAccessible::queryAccessibleInterface(find(*view, objectName))->text(QAccessible::Name),
                  name)
            << objectName;
    }
}

TEST_F(SettingsViewTest, AccessibilityChecksShowTheBadgeButtonsAndMessages) {
    // Set before the page opens, so the first badge already reflects the missing access.
    desktop.trusted = false;
    auto view = page();
    EXPECT_EQ(badge(*view), "Needs access");
    // isVisibleTo() tells whether the button would show with the page, whether or not the page is
    // on screen.
    EXPECT_TRUE(find(*view, "checkAccessibilityAgain")->isVisibleTo(view.get()));
    EXPECT_EQ(feedback(*view, "accessibilityMessage"), QString()) << "showing the page sets no message";

    QTest::mouseClick(find(*view, "checkAccessibilityAgain"), Qt::LeftButton);
    EXPECT_TRUE(feedback(*view, "accessibilityMessage").startsWith("Accessibility access is still off."));
    QTest::mouseClick(find(*view, "openAccessibilitySettings"), Qt::LeftButton);
    // The last request to the desktop must have carried the prompt flag.
    EXPECT_EQ(desktop.prompts.last(), true);
    EXPECT_TRUE(feedback(*view, "accessibilityMessage").startsWith("Turn on assistive technologies"));

    desktop.trusted = true;
    // The badge is read after this click. The test makes no claim that the page notices the
    // desktop's change by itself.
    QTest::mouseClick(find(*view, "checkAccessibilityAgain"), Qt::LeftButton);
    EXPECT_EQ(badge(*view), "Allowed");
    EXPECT_EQ(feedback(*view, "accessibilityMessage"), "Accessibility access confirmed.");
    EXPECT_FALSE(find(*view, "checkAccessibilityAgain")->isVisibleTo(view.get()));
}

TEST_F(SettingsViewTest, LaunchAtLoginFollowsTheDesktopWhenAChangeFails) {
    struct Case {
        const char* name;
        bool works;
        bool enabledAfterFailure;
        bool toggleAfter;
        bool warning;
    };
    // The values after the name are whether the desktop accepts, its state at the click, the
    // switch afterwards and whether a warning shows. In "refused, yet on" the desktop is already
    // on when the switch is clicked: the request for true is refused, the page reads the state,
    // finds it on and leaves the switch on, with a warning. In "refused, still off" the same
    // reading turns the switch back off.
    for (const Case c :
         {Case{"accepted", true, false, true, false}, Case{"refused, still off", false, false, false, true},
          Case{"refused, yet on", false, true, true, true}}) {
        launchAtLoginEnabled = c.enabledAfterFailure;
        launchAtLoginWorks = c.works;
        launchAtLoginRequests.clear();
        // The page has to open with the switch off, so that the click asks for true in each case.
        launchAtLoginEnabled = false;
        auto view = page();
        // Changed behind the open page's back: the switch still shows off while the desktop may be
        // on.
        launchAtLoginEnabled = c.enabledAfterFailure;
        auto* toggle = find<ToggleSwitch>(*view, "launchAtLogin");
        toggle->click();
        EXPECT_EQ(launchAtLoginRequests, QList<bool>{true}) << c.name << ": the revert is never sent";
        EXPECT_EQ(toggle->isChecked(), c.toggleAfter) << c.name;
        EXPECT_EQ(!feedback(*view, "launchAtLoginMessage").isEmpty(), c.warning) << c.name;
    }
}

TEST_F(SettingsViewTest, ResetIsOfferedWhenShortcutsDifferOrFailedAndSaysWhatHappened) {
    auto view = page();
    auto* reset = find<CTButton>(*view, "resetShortcuts");
    EXPECT_FALSE(reset->isEnabled()) << "defaults, no errors";
    // The shortcuts are still the defaults here, so the error alone has to enable the button.
    shortcuts.setRegistrationErrors({{ShortcutAction::quickRewrite, "That shortcut is already in use."}});
    EXPECT_TRUE(reset->isEnabled());
    EXPECT_EQ(feedback(*view, "shortcutError-quickRewrite"), "That shortcut is already in use.");

    // Cleared so that the button can next be enabled only by the changed shortcut.
    shortcuts.setRegistrationErrors({});
    // A false result means the shortcut was accepted. Key code 40 with modifiers 3 is Ctrl+Alt+K.
    ASSERT_FALSE(shortcuts.updateShortcut(GlobalShortcut{40, "K", GlobalShortcutModifiers(3)},
                                          ShortcutAction::rewriteSelection));
    EXPECT_TRUE(reset->isEnabled());
    QTest::mouseClick(reset, Qt::LeftButton);
    EXPECT_EQ(feedback(*view, "shortcutMessage"), "Default shortcuts restored.");
    EXPECT_FALSE(reset->isEnabled());

    QTest::mouseClick(find(*view, "changeShortcut-quickRewrite"), Qt::LeftButton);
    EXPECT_EQ(feedback(*view, "shortcutMessage"), QString()) << "Change Shortcut clears the message";
    ASSERT_TRUE(view->recorderSheet());
    EXPECT_TRUE(view->recorderSheet()->windowTitle().contains("Quick rewrite"));
    // Closes the sheet before the page goes away.
    view->recorderSheet()->reject();
}

TEST_F(SettingsViewTest, TheLastEnabledToneCannotBeSwitchedOff) {
    auto view = page();
    for (const RewriteTone tone : allRewriteTones) {
        // A click flips the switch, so this leaves casual as the last tone only because every tone
        // starts enabled.
        if (tone != RewriteTone::casual)
            find<ToggleSwitch>(*view, qPrintable("tone-" + rawValue(tone)))->click();
    }
    EXPECT_EQ(rewrites.orderedEnabledTones(), QList<RewriteTone>{RewriteTone::casual});
    EXPECT_EQ(feedback(*view, "toneMessage"), QString());
    auto* casual = find<ToggleSwitch>(*view, "tone-casual");
    // The click turns the switch off first, so finding it checked afterwards shows that the page
    // put it back.
    casual->click();
    EXPECT_TRUE(casual->isChecked());
    EXPECT_EQ(rewrites.orderedEnabledTones(), QList<RewriteTone>{RewriteTone::casual});
    EXPECT_EQ(feedback(*view, "toneMessage"), "Keep at least one tone enabled.");
}

TEST_F(SettingsViewTest, LinksOpenTheirPagesAndAFailedOpenIsShown) {
    auto view = page();
    QTest::mouseClick(find(*view, "open-privacy"), Qt::LeftButton);
    EXPECT_EQ(browser.opened.last().path(), "/privacy");
    // Lets a late failure report arrive, so that the empty message checked next means something.
    QCoreApplication::processEvents();
    EXPECT_EQ(feedback(*view, "linkMessage"), QString());
    // The opener reports its failure after the click has returned.
    browser.fails = true;
    QTest::mouseClick(find(*view, "open-support"), Qt::LeftButton);
    EXPECT_EQ(browser.opened.last().path(), "/support");
    ASSERT_TRUE(waitUntil([&] { return !feedback(*view, "linkMessage").isEmpty(); }));
    EXPECT_EQ(feedback(*view, "linkMessage"),
              "Could not open the link. Check your default browser and try again.");
    // A build without a release key has no check, and says why.
    EXPECT_FALSE(view->findChild<QWidget*>("checkForUpdates")) << "no updater, no dead control";
    const QWidget* updatesOff = find(*view, "updatesOff");
    ASSERT_TRUE(updatesOff);
    EXPECT_TRUE(updatesOff->isVisible());

    // Declared before the second page, whose callback holds a reference to it.
    int checks = 0;
    SettingsEnvironment withUpdater = environment();
    withUpdater.checkForUpdates = [&] { ++checks; };
    auto updating = page(withUpdater);
    QTest::mouseClick(find(*updating, "checkForUpdates"), Qt::LeftButton);
    EXPECT_EQ(checks, 1);
}

TEST_F(SettingsViewTest, Screenshots) {
    shortcuts.setRegistrationErrors({{ShortcutAction::quickRewrite,
                                      "That shortcut is already being used by the desktop or another app."}});
    desktop.trusted = false;
    auto view = page();
    view->resize(760, 1500);
    view->activateWindow();
    // A widget has keyboard focus only in an active window, so without this wait the focus ring
    // could be absent from the images.
    ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
    find(*view, "launchAtLogin")->setFocus(Qt::TabFocusReason);  // its ring shows
    for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
        ThemeAppearance::instance().setAppearance(appearance);
        // Delivers the restyling and layout events posted by the appearance change before the page
        // is grabbed. The same page serves both images, so it has to follow the change while open.
        QApplication::sendPostedEvents();
        const QDir dir(QStringLiteral(TAVLEN_SCREENSHOT_DIR));
        dir.mkpath(QStringLiteral("."));
        EXPECT_TRUE(view->grab().save(
            dir.filePath(appearance == Appearance::dark ? "settings-dark.png" : "settings-light.png")));
    }
    // This fixture has no TearDown() that restores the appearance. The loop uses EXPECT, not
    // ASSERT, so a failed save still gets here.
    ThemeAppearance::instance().setAppearance(Appearance::light);
}

}  // namespace
}  // namespace tavlen
