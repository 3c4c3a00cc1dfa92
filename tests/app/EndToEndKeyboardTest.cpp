// The main window with the keyboard alone and through a screen reader's eyes: real Tab, Shift+Tab,
// Space, Return and Escape presses (XTest) into the running program, and each stop the focus
// reaches read from the accessibility bus with its role, name and state. Every page is walked in
// reading order and back; its actions run from the keyboard.
#include <gtest/gtest.h>

#include <QTest>

#include <algorithm>

#include "model/RewriteHistory.h"
#include "model/ShortcutAction.h"
#include "platform/AccessibleWalk.h"
#include "stores/HistoryFile.h"
#include "tests/app/support/EndToEndFixture.h"
#include "tests/app/support/ScreenReader.h"
#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using namespace endtoend;
using apptest::AccessibleObject;
using apptest::ScreenReader;

// A place the focus stops at, as assistive technology reads it; an empty role matches any.
struct Stop {
    QString role;
    QString name;
};

Stop button(const QString& name) {
    return {QStringLiteral("push button"), name};
}
Stop checkBox(const QString& name) {
    return {QStringLiteral("check box"), name};
}
Stop list(const QString& name) {
    return {QStringLiteral("list"), name};
}
Stop textArea(const QString& name) {
    return {QStringLiteral("text"), name};
}
Stop region(const QString& name) {
    return {QString(), name};
}

std::string describe(const Stop& stop) {
    return QStringLiteral("%1 '%2'").arg(stop.role, stop.name).toStdString();
}

bool isAt(const AccessibleObject& object, const Stop& stop) {
    return object.has(AccessibleState::focused) && object.name == stop.name &&
           (stop.role.isEmpty() || object.role == stop.role);
}

class KeyboardTest : public EndToEndTest {
protected:
    void TearDown() override {
        reader_.reset();
        EndToEndTest::TearDown();
    }

    void startAndActivate(RunningProgram& program) {
        ASSERT_NO_FATAL_FAILURE(startProgram(program));
        ASSERT_TRUE(activateMainWindow(program));
        reader_.emplace(program.processId());
    }

    // Sessions of the service's default user, newest last, each with one version.
    static void seedHistory(const RunningProgram& program, const QStringList& originals) {
        const QDateTime first(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        QList<tavlen::RewriteHistorySession> sessions;
        for (qsizetype i = 0; i < originals.size(); ++i) {
            const QDateTime when = first.addSecs(60 * i);
            sessions.append(
                {QUuid::createUuid(),
                 QStringLiteral("user-1"),
                 originals[i],
                 when,
                 when,
                 {{QUuid::createUuid(), tavlen::RewriteTone::polish, originals[i] + QStringLiteral("!"), when,
                   tavlen::RewriteGenerationReason::initial}}});
        }
        QDir().mkpath(QFileInfo(program.historyFile()).path());
        ASSERT_FALSE(tavlen::HistoryFile::write(program.historyFile(), sessions));
    }

    // Waits until the focus is on `stop`.
    testing::AssertionResult focusIsOn(const Stop& stop) {
        std::optional<AccessibleObject> focused;
        if (QTest::qWaitFor([&] { return (focused = reader_->focused()) && isAt(*focused, stop); },
                            apptest::conditionTimeoutMs)) {
            return testing::AssertionSuccess();
        }
        return testing::AssertionFailure() << "the focus should be on " << describe(stop) << " but is on "
                                           << (focused ? focused->describe() : std::string("nothing"));
    }

    testing::AssertionResult press(const QString& chord, const Stop& stop) {
        if (!key(chord)) {
            return testing::AssertionFailure() << "xdotool could not press " << chord.toStdString();
        }
        return focusIsOn(stop);
    }

    // Tabs from wherever the focus is until it reaches `stop`, at most once round the window.
    testing::AssertionResult tabTo(const Stop& stop) {
        const auto same = [](const AccessibleObject& a, const AccessibleObject& b) {
            return a.role == b.role && a.name == b.name && a.extents == b.extents;
        };
        for (int presses = 0; presses < 40; ++presses) {
            const std::optional<AccessibleObject> before = reader_->focused();
            if (before && isAt(*before, stop)) {
                return testing::AssertionSuccess();
            }
            key(QStringLiteral("Tab"));
            // Until the focus has moved on.
            const bool moved = QTest::qWaitFor(
                [&] {
                    const std::optional<AccessibleObject> now = reader_->focused();
                    return now && (!before || !same(*now, *before));
                },
                apptest::conditionTimeoutMs);
            if (!moved) {
                break;
            }
        }
        return focusIsOn(stop);
    }

    // With the focus on the first stop: Tab through every stop, in order, back to the first; then
    // Shift+Tab to the last and Tab to the first again.
    testing::AssertionResult walk(const QList<Stop>& stops) {
        if (auto at = focusIsOn(stops.first()); !at) {
            return at;
        }
        for (qsizetype i = 1; i <= stops.size(); ++i) {
            if (auto step = press(QStringLiteral("Tab"), stops[i % stops.size()]); !step) {
                return step << " (Tab from " << describe(stops[i - 1]) << ")";
            }
        }
        if (auto back = press(QStringLiteral("shift+Tab"), stops.last()); !back) {
            return back << " (Shift+Tab from " << describe(stops.first()) << ")";
        }
        return press(QStringLiteral("Tab"), stops.first());
    }

    // The showing object with this role and name.
    std::optional<AccessibleObject> find(const QString& role, const QString& name) const {
        for (const AccessibleObject& object : reader_->showing()) {
            if (object.role == role && object.name == name) {
                return object;
            }
        }
        return std::nullopt;
    }

    // Every showing object that says it has the focus. A list's items are left out: a list marks
    // its current item focused whether or not it has the focus itself.
    std::string claimingTheFocus() const {
        std::string claims;
        for (const AccessibleObject& object : reader_->showing()) {
            if (object.has(AccessibleState::focused) && object.role != QLatin1String("list item")) {
                claims += (claims.empty() ? "" : " | ") + object.describe();
            }
        }
        return claims;
    }

    // The buttons that hold an object of their own name, which a screen reader would read as a
    // second time.
    std::string buttonsRepeatingTheirName() const {
        const QList<AccessibleObject> objects = reader_->showing();
        std::string repeats;
        for (const AccessibleObject& button : objects) {
            if (button.role != QLatin1String("push button")) {
                continue;
            }
            for (const AccessibleObject& inside : objects) {
                if (&inside != &button && inside.name == button.name &&
                    button.extents.contains(inside.extents)) {
                    repeats += (repeats.empty() ? "" : " | ") + inside.describe();
                }
            }
        }
        return repeats;
    }

    // The rows of the history list, first to last.
    QList<AccessibleObject> historyRows() const {
        QList<AccessibleObject> rows;
        for (const AccessibleObject& object : reader_->showing()) {
            if (object.role == QLatin1String("list item") && object.name != QLatin1String("Home") &&
                object.name != QLatin1String("Settings")) {
                rows.append(object);
            }
        }
        return rows;
    }

    std::optional<ScreenReader> reader_;
};

// Clicks the middle of what assistive technology says the object covers, with the pointer.
bool click(const AccessibleObject& object, int pointerButton = 1) {
    const QPoint centre = object.extents.center();
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("mousemove"), QString::number(centre.x()), QString::number(centre.y()),
                    QStringLiteral("click"), QString::number(pointerButton)});
}

bool on(const RunningProgram& program, const char* page, const char* section = "home") {
    return program.waitForState([page, section](const QJsonObject& state) {
        return endtoend::text(state, "page") == QLatin1String(page) &&
               (QLatin1String(page) != QLatin1String("signedIn") ||
                endtoend::text(state, "section") == QLatin1String(section));
    });
}

TEST_F(KeyboardTest, SignInAndAPendingSignInWithTheKeyboard) {
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(installBrowser(program, false));
    ASSERT_NO_FATAL_FAILURE(startAndActivate(program));
    const QList<Stop> signIn{button(QStringLiteral("Log In")), button(QStringLiteral("Create Account"))};
    ASSERT_TRUE(tabTo(signIn.first()));
    ASSERT_TRUE(walk(signIn));
    // The page that hands its focus to the button does not say it has it too.
    EXPECT_EQ(claimingTheFocus(), "push button 'Log In' (focused, enabled)");

    // The browser opens the sign-in page and nothing comes back: the sign-in stays pending.
    tavlen::devserver::ScriptedResponse pending;
    pending.status = 202;
    pending.body = R"({"status":"pending"})";
    server_.control().script("/api/native/poll", std::vector(40, pending));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    const Stop cancel = button(QStringLiteral("Cancel"));
    ASSERT_TRUE(focusIsOn(cancel));
    ASSERT_TRUE(walk({cancel}));
    screenshot(QStringLiteral("keyboard-sign-in-pending"));
    const auto logIn = find(QStringLiteral("push button"), QStringLiteral("Log In"));
    ASSERT_TRUE(logIn);
    EXPECT_FALSE(logIn->has(AccessibleState::enabled)) << logIn->describe();
    const auto waiting = find(QStringLiteral("progress bar"), QStringLiteral("Waiting for browser sign-in"));
    ASSERT_TRUE(waiting);
    EXPECT_TRUE(waiting->has(AccessibleState::busy)) << waiting->describe();

    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(focusIsOn(signIn.first()));
    EXPECT_FALSE(find(QStringLiteral("push button"), QStringLiteral("Cancel")));
}

TEST_F(KeyboardTest, TheShellHomeAndAHistorySessionWithTheKeyboard) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(
        seedHistory(program, {QStringLiteral("first draft"), QStringLiteral("second draft")}));
    ASSERT_NO_FATAL_FAILURE(startAndActivate(program));
    ASSERT_TRUE(on(program, "signedIn"));
    const Stop search = textArea(QStringLiteral("Search history"));
    const Stop sections = list(QStringLiteral("Sections"));
    const Stop history = list(QStringLiteral("History"));
    ASSERT_TRUE(tabTo(search));
    ASSERT_TRUE(walk({search, sections, history}));

    // Taking the focus does not open a session; Space opens the first row, the newest session.
    ASSERT_TRUE(press(QStringLiteral("Tab"), sections));
    ASSERT_TRUE(press(QStringLiteral("Tab"), history));
    EXPECT_EQ(endtoend::text(program.state(), "section"), QStringLiteral("home"));
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(on(program, "signedIn", "history"));

    // The focused row's menu opens at the row from the Menu key and from Shift+F10, wherever the
    // pointer is, and its items run from the keyboard.
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QStringLiteral("0"), QStringLiteral("0")}));
    const QList<AccessibleObject> rows = historyRows();
    ASSERT_FALSE(rows.isEmpty());
    const QRect focusedRow = rows.first().extents;
    for (const QString& chord : {QStringLiteral("Menu"), QStringLiteral("shift+F10")}) {
        ASSERT_TRUE(key(chord));
        QJsonArray items;
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                items = program.command(QStringLiteral("popup")).value(QStringLiteral("items")).toArray();
                return !items.isEmpty();
            },
            apptest::conditionTimeoutMs))
            << "no menu after " << chord.toStdString();
        const QJsonObject first = items.first().toObject();
        const QPoint firstItem(first.value(QStringLiteral("x")).toInt(),
                               first.value(QStringLiteral("y")).toInt());
        EXPECT_TRUE(focusedRow.adjusted(0, 0, focusedRow.width(), focusedRow.height()).contains(firstItem))
            << chord.toStdString() << ": the menu's first item at " << firstItem.x() << "," << firstItem.y()
            << " is not by the row at " << focusedRow.x() << "," << focusedRow.y();
        ASSERT_TRUE(key(QStringLiteral("Escape")));
        ASSERT_TRUE(focusIsOn(history));
    }
    ASSERT_TRUE(key(QStringLiteral("shift+F10")));
    ASSERT_TRUE(program.waitForState([&](const QJsonObject&) {
        return !program.command(QStringLiteral("popup")).value(QStringLiteral("items")).toArray().isEmpty();
    }));
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return endtoend::text(state, "hud") == QLatin1String("Copied latest version");
    }));

    const QList<Stop> detail{search,
                             sections,
                             history,
                             button(QStringLiteral("Delete session")),
                             button(QStringLiteral("Copy original")),
                             textArea(QStringLiteral("Original")),
                             button(QStringLiteral("Copy version 1")),
                             textArea(QStringLiteral("Version 1"))};
    ASSERT_TRUE(tabTo(detail[3]));
    ASSERT_TRUE(walk(QList<Stop>(detail.begin() + 3, detail.end()) +
                     QList<Stop>(detail.begin(), detail.begin() + 3)));
    screenshot(QStringLiteral("keyboard-history-detail"));

    ASSERT_TRUE(tabTo(button(QStringLiteral("Copy original"))));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return endtoend::text(state, "hud") == QLatin1String("Copied original");
    }));

    // Delete asks first; Escape closes the question and keeps the session.
    ASSERT_TRUE(press(QStringLiteral("shift+Tab"), button(QStringLiteral("Delete session"))));
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            return find(QStringLiteral("push button"), QStringLiteral("Delete session")) &&
                   find(QStringLiteral("push button"), QStringLiteral("Cancel"));
        },
        apptest::conditionTimeoutMs));
    // Cancel has the focus; Tab moves it to the other button alone, not to the row holding both.
    ASSERT_TRUE(focusIsOn(button(QStringLiteral("Cancel"))));
    ASSERT_TRUE(press(QStringLiteral("Tab"), button(QStringLiteral("Delete session"))));
    EXPECT_EQ(claimingTheFocus(), "push button 'Delete session' (focused, enabled)");
    ASSERT_TRUE(press(QStringLiteral("Tab"), button(QStringLiteral("Cancel"))));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(focusIsOn(button(QStringLiteral("Delete session"))));
    EXPECT_EQ(program.state().value(QStringLiteral("historyRows")).toInt(), 2);
    EXPECT_EQ(endtoend::text(program.state(), "section"), QStringLiteral("history"));
}

TEST_F(KeyboardTest, SettingsTheShortcutRecorderAndOnboardingWithTheKeyboard) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(startAndActivate(program));
    ASSERT_TRUE(on(program, "signedIn"));
    const Stop sections = list(QStringLiteral("Sections"));
    ASSERT_TRUE(tabTo(sections));
    ASSERT_TRUE(key(QStringLiteral("Down")));
    ASSERT_TRUE(on(program, "signedIn", "settings"));

    const auto change = [](tavlen::ShortcutAction action) {
        return button(QStringLiteral("Change %1 shortcut").arg(tavlen::shortcutActionTitle(action)));
    };
    const Stop changeRewrite = change(tavlen::ShortcutAction::rewriteSelection);
    const Stop viewOnboarding = button(QStringLiteral("View Onboarding"));
    QList<Stop> settings{region(QStringLiteral("Settings")), checkBox(QStringLiteral("Launch at login")),
                         changeRewrite, change(tavlen::ShortcutAction::quickRewrite)};
    if (TAVLEN_PROGRAM_CHECKS_FOR_UPDATES) {
        settings.append(button(QStringLiteral("Check for Updates")));
    }
    for (const tavlen::RewriteTone tone : tavlen::allRewriteTones) {
        settings.append(checkBox(tavlen::title(tone)));
    }
    settings += {button(QStringLiteral("Open Privacy Policy")),
                 button(QStringLiteral("Open Terms of Service")),
                 button(QStringLiteral("Open Support")),
                 button(QStringLiteral("Upgrade")),
                 viewOnboarding,
                 button(QStringLiteral("Log out")),
                 textArea(QStringLiteral("Search history")),
                 sections};
    ASSERT_TRUE(tabTo(settings.first()));
    ASSERT_TRUE(walk(settings));
    screenshot(QStringLiteral("keyboard-settings"));
    EXPECT_EQ(buttonsRepeatingTheirName(), "");

    // The recorder listens in its field; Tab reaches Cancel (Save waits for a shortcut) and Escape
    // closes the sheet, giving the focus back to the button that opened it.
    ASSERT_TRUE(tabTo(changeRewrite));
    ASSERT_TRUE(key(QStringLiteral("space")));
    const Stop field{QString(),
                     QStringLiteral("Record shortcut for %1")
                         .arg(tavlen::shortcutActionTitle(tavlen::ShortcutAction::rewriteSelection))};
    ASSERT_TRUE(focusIsOn(field));
    ASSERT_TRUE(walk({field, button(QStringLiteral("Cancel"))}));
    screenshot(QStringLiteral("keyboard-shortcut-recorder"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(focusIsOn(changeRewrite));

    // The onboarding opened again from settings: Return is Continue, Back appears on the second
    // page, and Escape closes the sheet.
    ASSERT_TRUE(tabTo(viewOnboarding));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    const Stop close = button(QStringLiteral("Close"));
    const Stop next = button(QStringLiteral("Continue"));
    ASSERT_TRUE(focusIsOn(next));
    // Started again while another window has the focus, the program gives the keyboard back to
    // the sheet, not to the window behind it.
    {
        desktoptest::TestEditor editor(QStringLiteral("another application's window"));
        ASSERT_TRUE(editor.waitUntilActive());
        ASSERT_EQ(program.runSecondCopy({}), 0);
        ASSERT_TRUE(focusIsOn(next));
    }
    ASSERT_TRUE(walk({next, close}));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return endtoend::text(state, "onboarding") == QLatin1String("Continue");
    }));
    const Stop back = button(QStringLiteral("Back"));
    ASSERT_TRUE(tabTo(back));
    ASSERT_TRUE(walk({back, close, next}));
    screenshot(QStringLiteral("keyboard-onboarding"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(program.waitForState(
        [](const QJsonObject& state) { return endtoend::text(state, "onboarding").isEmpty(); }));
    EXPECT_TRUE(focusIsOn(viewOnboarding));
}

// The session the detail shows, deleted from its own row's menu with the pointer: the window goes
// home, as the detail's own Delete does, and no other session opens when the list takes the focus
// back from the question.
TEST_F(KeyboardTest, DeletingTheOpenSessionFromItsRowMenuGoesHome) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(
        seedHistory(program, {QStringLiteral("oldest"), QStringLiteral("middle"), QStringLiteral("newest")}));
    ASSERT_NO_FATAL_FAILURE(startAndActivate(program));
    ASSERT_TRUE(on(program, "signedIn"));
    QList<AccessibleObject> rows;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (rows = historyRows()).size() == 3; }, apptest::conditionTimeoutMs));
    const AccessibleObject middle = rows[1];
    ASSERT_TRUE(middle.name.contains(QStringLiteral("middle!"))) << middle.describe();
    ASSERT_TRUE(click(middle));
    ASSERT_TRUE(on(program, "signedIn", "history"));

    ASSERT_TRUE(click(middle, 3));
    ASSERT_TRUE(program.clickMenuItem(QStringLiteral("popup"), QStringLiteral("Delete session")));
    std::optional<AccessibleObject> confirm;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            const QList<AccessibleObject> objects = reader_->showing();
            const auto question = std::find_if(
                objects.cbegin(), objects.cend(),
                [](const AccessibleObject& o) { return o.role == QLatin1String("alert message"); });
            for (const AccessibleObject& object : objects) {
                if (question != objects.cend() && object.role == QLatin1String("push button") &&
                    object.name == QLatin1String("Delete session") &&
                    question->extents.contains(object.extents)) {
                    confirm = object;
                }
            }
            return confirm.has_value();
        },
        apptest::conditionTimeoutMs));
    screenshot(QStringLiteral("row-menu-delete-question"));
    ASSERT_TRUE(click(*confirm));

    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return endtoend::text(state, "hud") == QLatin1String("History session deleted") &&
               state.value(QStringLiteral("historyRows")).toInt() == 2;
    })) << program.output().toStdString();
    EXPECT_EQ(endtoend::text(program.state(), "section"), QStringLiteral("home"));
    for (const AccessibleObject& row : historyRows()) {
        EXPECT_FALSE(row.has(AccessibleState::selected)) << row.describe();
    }
}

// A million characters and unbroken words at the window's smallest size: the detail shows them
// with every button inside the window.
TEST_F(KeyboardTest, LongSessionsKeepTheirButtonsInTheWindowAtItsSmallestSize) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    QString words;
    while (words.size() < 1'000'000) {
        words += QStringLiteral("lorem ipsum dolor sit amet ");
    }
    words.truncate(1'000'000);
    const QString url = QStringLiteral(
        "https://docs.example.org/guides/accessibility/keyboard-navigation/focus-management/"
        "reading-order?section=tab-stops&version=2024-11-03T09&lang=en-GB#examples");
    ASSERT_EQ(url.size(), 156);
    ASSERT_NO_FATAL_FAILURE(
        seedHistory(program, {words, url + QStringLiteral(" ") + QString(800, QLatin1Char('w'))}));
    ASSERT_NO_FATAL_FAILURE(startAndActivate(program));
    ASSERT_TRUE(on(program, "signedIn"));
    ASSERT_TRUE(
        runTool(QStringLiteral("xdotool"), {QStringLiteral("getactivewindow"), QStringLiteral("windowsize"),
                                            QStringLiteral("760"), QStringLiteral("520")}));
    std::optional<AccessibleObject> window;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            window = find(QStringLiteral("frame"), QStringLiteral("Tavlen Text"));
            return window && window->extents.width() < 800;
        },
        apptest::conditionTimeoutMs));

    QList<AccessibleObject> rows;
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return (rows = historyRows()).size() == 2; }, apptest::conditionTimeoutMs));
    for (qsizetype index = 0; index < rows.size(); ++index) {
        ASSERT_TRUE(click(rows[index]));
        ASSERT_TRUE(on(program, "signedIn", "history"));
        // Each is reached with Tab, which scrolls the page to it, and then lies inside the window.
        for (const Stop& stop :
             {button(QStringLiteral("Delete session")), button(QStringLiteral("Copy original")),
              textArea(QStringLiteral("Original")), button(QStringLiteral("Copy version 1"))}) {
            ASSERT_TRUE(tabTo(stop));
            const std::optional<AccessibleObject> object = reader_->focused();
            ASSERT_TRUE(object);
            EXPECT_TRUE(window->extents.contains(object->extents))
                << object->describe() << " " << object->extents.x() << "," << object->extents.y() << " "
                << object->extents.width() << "x" << object->extents.height();
        }
        screenshot(QStringLiteral("long-session-smallest-window-") + QString::number(index));
    }
}

}  // namespace
