// The program in states a new user meets on plain desktops: quitting while the first-run set-up
// sheet is up, a desktop without a keyring, and a desktop whose opener cannot open web pages.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDirIterator>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>
#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <csignal>
#include <vector>

#include "tests/app/support/EndToEndFixture.h"
#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using namespace endtoend;

// An xdg-open for the program's PATH: `body` is the rest of a Python script that has the address
// in `url` and ends with its exit status.
void installOpener(const QTemporaryDir& tools, const QByteArray& body) {
    QFile script(tools.filePath(QStringLiteral("xdg-open")));
    ASSERT_TRUE(script.open(QIODevice::WriteOnly));
    script.write("#!/usr/bin/env python3\nimport sys\nurl = sys.argv[1]\n" + body);
    script.close();
    script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
}

bool showsNotice(const QJsonObject& state, const char* notice) {
    return state.value(QLatin1String("notices")).toArray().contains(QLatin1String(notice));
}

const auto sheetSays = [](const char* label) {
    return [label](const QJsonObject& state) { return text(state, "onboarding") == QLatin1String(label); };
};

TEST_F(EndToEndTest, QuittingEndsTheProgramWhileTheFirstRunSheetRefusesToClose) {
    signInDirectly(false);
    const std::function<bool(const RunningProgram&)> ways[] = {
        [](const RunningProgram& program) {
            return program.clickMenuItem(QStringLiteral("menuBar"), QStringLiteral("Tray Menu")) &&
                   program.clickMenuItem(QStringLiteral("popup"), QStringLiteral("Quit Tavlen Text"));
        },
        [](const RunningProgram&) { return key(QStringLiteral("ctrl+q")); },
    };
    for (const auto& quit : ways) {
        // The sheet is back at every start while set-up is due.
        RunningProgram program(serviceUrl());
        startProgram(program);
        ASSERT_TRUE(program.waitForState(sheetSays("Continue"))) << program.output().toStdString();
        screenshot(QStringLiteral("app-quit-during-set-up"));
        ASSERT_TRUE(quit(program));
        ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs))
            << program.output().toStdString();
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process().exitCode(), 0);
    }
}

// The desktop ends the program at logout with SIGTERM, a terminal with SIGINT, or with SIGHUP when
// it closes: it quits as from its menu, with its rewrite kept and its instance socket removed, so the
// next start finds no stale one.
TEST_F(EndToEndTest, TerminationSignalsQuitAsTheMenuDoes) {
    signInDirectly();
    for (const int signalNumber : {SIGTERM, SIGINT, SIGHUP}) {
        RunningProgram program(serviceUrl());
        startProgram(program);
        ASSERT_TRUE(QFile::exists(program.instanceSocket()));
        const QString original = QStringLiteral("a note that should be kept when the session ends");
        desktoptest::ThirdPartyEditor editor(original);
        ASSERT_TRUE(editor.waitUntilActive());
        quickRewriteSelection(program);

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), signalNumber), 0);
        ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs));
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit) << signalNumber;
        EXPECT_EQ(program.process().exitCode(), 0) << program.output().toStdString();
        EXPECT_FALSE(QFile::exists(program.instanceSocket())) << signalNumber;
        QFile history(program.historyFile());
        ASSERT_TRUE(history.open(QIODevice::ReadOnly));
        const QJsonArray sessions =
            QJsonDocument::fromJson(history.readAll()).object().value(QStringLiteral("sessions")).toArray();
        ASSERT_EQ(sessions.size(), 1);
        EXPECT_EQ(sessions.first().toObject().value(QStringLiteral("originalText")).toString(), original);
    }
}

// An application that ends hands the clipboard it holds to the desktop's clipboard manager. The
// program holds the user's clipboard once it has put it back after a capture or a Replace, with
// every target another application offered: those live on with the manager, answered as they were,
// when the program ends then, after a Replace but before the put-back was due, or while the
// Replace's target still reads the new text, which it must get whole.
TEST_F(EndToEndTest, QuittingLeavesTheUsersClipboardWithTheClipboardManager) {
    desktoptest::ClipboardManager manager;
    ASSERT_TRUE(manager.waitUntilReady());
    signInDirectly();
    struct Case {
        const char* name;
        const char* key;
        QStringList editorFlags;
        const char* widenedWait;
    };
    const Case cases[] = {
        {"after a capture", "Escape", {}, nullptr},
        {"a Replace whose put-back is not due yet", "ctrl+Return", {}, "desktopTimings/pasteRestoreDelay"},
        {"a Replace whose target still reads it",
         "ctrl+Return",
         {QStringLiteral("--paste-leaving-answer")},
         "desktopTimings/pasteReadSettle"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        desktoptest::ClipboardOwner owner(
            {{QStringLiteral("UTF8_STRING"), QByteArray("caf\xc3\xa9 d\xc3\xa9j\xc3\xa0 vu\nzwei")},
             {QStringLiteral("GTK_TEXT_BUFFER_CONTENTS"), QByteArray("\x00\x11\x22\x33", 4)},
             {QStringLiteral("TAVLEN_CUSTOM_TARGET"), QByteArray("custom")}},
            {}, desktoptest::ClipboardOwner::Offers::exactTargets);
        ASSERT_TRUE(owner.waitUntilReady());
        const QMap<QString, QByteArray> offered = desktoptest::selectionTargets();
        ASSERT_EQ(offered.size(), 3);
        RunningProgram program(serviceUrl());
        if (c.widenedWait) {
            // Long enough to quit within, short enough to wait for at quit.
            QSettings(program.settingsFile(), QSettings::IniFormat)
                .setValue(QLatin1String(c.widenedWait), apptest::conditionTimeoutMs / 4);
        }
        startProgram(program);
        desktoptest::TestEditor editor(QStringLiteral("a note whose rewrite is pasted"), c.editorFlags);
        ASSERT_TRUE(editor.waitUntilActive());
        quickRewriteSelection(program);
        const QString rewritten = text(program.state(), "previewText");
        ASSERT_TRUE(key(QLatin1String(c.key)));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return !flag(state, "preview"); }))
            << program.output().toStdString();
        if (qstrcmp(c.key, "Escape") != 0) {
            ASSERT_TRUE(editor.waitForText(rewritten)) << editor.text().toStdString();
        }

        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs));
        EXPECT_EQ(program.process().exitCode(), 0) << program.output().toStdString();
        EXPECT_EQ(desktoptest::selectionTargets(), offered) << program.output().toStdString();
        EXPECT_TRUE(manager.outputLines().contains("saved 3"));
    }
}

// A Wayland session's QT_QPA_PLATFORM is meant for Qt's applications there: with an X display
// (XWayland) this one runs on it whatever that variable asks for.
TEST_F(EndToEndTest, WithAnXDisplayTheProgramRunsOnItWhateverQtIsAskedToUse) {
    for (const QString& platform : {QStringLiteral("wayland"), QStringLiteral("wayland;xcb")}) {
        SCOPED_TRACE(platform.toStdString());
        RunningProgram program(serviceUrl());
        program.environment().insert(QStringLiteral("QT_QPA_PLATFORM"), platform);
        program.environment().insert(QStringLiteral("WAYLAND_DISPLAY"),
                                     QStringLiteral("wayland-tavlen-test"));
        ASSERT_NO_FATAL_FAILURE(startProgram(program));
        EXPECT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "window"); }));
    }
}

// Debug lines stay out of the program's output unless the logging rules ask for them.
TEST_F(EndToEndTest, DebugLinesShowOnlyWhenTheLoggingRulesAskForThem) {
    signInDirectly();
    const QString debugLine = QStringLiteral("Rewrite finished with");
    for (const auto& [rules, shown] :
         {std::pair{QString(), false}, std::pair{QStringLiteral("tavlen.rewrite.debug=true"), true}}) {
        RunningProgram program(serviceUrl());
        if (rules.isEmpty())
            program.environment().remove(QStringLiteral("QT_LOGGING_RULES"));
        else
            program.environment().insert(QStringLiteral("QT_LOGGING_RULES"), rules);
        startProgram(program);
        desktoptest::ThirdPartyEditor editor(QStringLiteral("a line to rewrite"));
        ASSERT_TRUE(editor.waitUntilActive());
        quickRewriteSelection(program);
        ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
        ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs));
        EXPECT_EQ(program.output().contains(debugLine), shown) << program.output().toStdString();
    }
}

// An opener that visits the sign-in page as a browser would, which the double then approves.
constexpr char kApprovingBrowser[] = R"(import http.client, urllib.parse
page = urllib.parse.urlsplit(url)
connection = http.client.HTTPConnection(page.hostname, page.port, timeout=30)
connection.request("GET", page.path + "?" + page.query)
sys.exit(0 if connection.getresponse().status < 400 else 4)
)";

// Starts the program on a desktop without a keyring, whose browser approves every sign-in.
void startWithoutKeyringApprovingSignIns(RunningProgram& program, const QTemporaryDir& tools) {
    installOpener(tools, kApprovingBrowser);
    program.preferToolsIn(tools.path());
    program.startWithoutKeyring();
}

// No Secret Service on the session bus: not an outage. The user signs in (the stand-in browser
// approves the page, polling brings the session), the window says the sign-in lasts until quit,
// and the token is written nowhere.
TEST_F(EndToEndTest, WithoutAKeyringTheUserSignsInForThisRunAndTheWindowSaysSo) {
    QTemporaryDir tools;
    RunningProgram program(serviceUrl());
    startWithoutKeyringApprovingSignIns(program, tools);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signIn") &&
               showsNotice(state, "keyringUnavailableNotice");
    })) << program.output().toStdString();
    EXPECT_FALSE(showsNotice(program.state(), "serviceUnreachableNotice"));
    screenshot(QStringLiteral("app-no-keyring-sign-in"));

    // The hot key asks for a sign-in; it does not blame the service.
    desktoptest::ThirdPartyEditor editor(QStringLiteral("some text"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Log in to rewrite text") && flag(state, "windowActive");
    })) << program.output().toStdString();

    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn") &&
               showsNotice(state, "keyringUnavailableNotice");
    })) << program.output().toStdString()
        << requestPaths();
    screenshot(QStringLiteral("app-no-keyring-signed-in"));

    // Only this run holds the token: not the desktop's keyring, nor any file of the program.
    // (The double's session tokens are "dev-" and 32 base64url characters.)
    EXPECT_EQ(QCoro::waitFor(keychain_.read()), std::nullopt);
    const QRegularExpression sessionToken(QStringLiteral("dev-[A-Za-z0-9_-]{32}"));
    QDirIterator files(program.dataHome() + QStringLiteral("/.."), QDir::Files | QDir::Hidden,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (file.open(QIODevice::ReadOnly)) {
            EXPECT_FALSE(sessionToken.match(QString::fromLatin1(file.readAll())).hasMatch())
                << file.fileName().toStdString();
        }
    }
}

// A sign-in without a keyring lasts until the program quits, and so does its user in the analytics,
// whose identity the program keeps across launches: the next launch starts signed out, and every
// event it sends, from the first, goes out under an anonymous user.
TEST_F(EndToEndTest, WithoutAKeyringTheNextLaunchSendsItsEventsUnderNoUser) {
    QTemporaryDir tools;
    RunningProgram program(serviceUrl());
    startWithoutKeyringApprovingSignIns(program, tools);
    const auto onTheSignInScreen = [](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signIn") && flag(state, "windowActive");
    };
    ASSERT_TRUE(program.waitForState(onTheSignInScreen)) << program.output().toStdString();
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn");
    })) << program.output().toStdString();
    ASSERT_EQ(::kill(static_cast<pid_t>(program.processId()), SIGTERM), 0);
    ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs));

    program.startWithoutKeyring();
    ASSERT_TRUE(program.waitForState(onTheSignInScreen)) << program.output().toStdString();
    // The editor takes the focus: the program leaves the foreground and sends what it holds, the
    // first launch's events included.
    desktoptest::ThirdPartyEditor editor(QStringLiteral("some text"));
    ASSERT_TRUE(editor.waitUntilActive());
    std::vector<nlohmann::json> events;
    const auto secondLaunchOpened = [&events] {
        return std::count_if(events.begin(), events.end(), [](const nlohmann::json& event) {
                   return event.value("event", "") == "app_opened";
               }) == 2;
    };
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
            events = server_.control().analytics().batchEvents();
            return secondLaunchOpened();
        },
        apptest::conditionTimeoutMs))
        << nlohmann::json(events).dump() << program.output().toStdString();

    const auto identified = std::find_if(events.begin(), events.end(), [](const nlohmann::json& event) {
        return event.value("event", "") == "$identify";
    });
    ASSERT_NE(identified, events.end()) << nlohmann::json(events).dump();
    const nlohmann::json user = (*identified)["distinct_id"];
    const auto secondLaunch = std::find_if(events.rbegin(), events.rend(), [](const nlohmann::json& event) {
        return event.value("event", "") == "app_opened";
    });
    for (auto event = secondLaunch.base() - 1; event != events.end(); ++event) {
        EXPECT_NE((*event)["distinct_id"], user) << event->dump();
        EXPECT_EQ((*event)["properties"]["$is_identified"], false) << event->dump();
    }
}

// An opener that runs and fails (no browser configured): the sign-in says so and stops waiting
// for the browser, and a link from the menu says so in the HUD.
TEST_F(EndToEndTest, AnOpenerThatFailsIsToldAndTheSignInDoesNotWaitForTheBrowser) {
    QTemporaryDir tools;
    installOpener(tools, "sys.exit(3)\n");
    RunningProgram program(serviceUrl());
    program.preferToolsIn(tools.path());
    startProgram(program);
    ASSERT_EQ(text(program.state(), "page"), QStringLiteral("signIn"));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); }));
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "signInError") ==
                   QLatin1String(
                       "Could not open your browser for sign-in. Check your default browser and "
                       "try again.") &&
               !flag(state, "signInPending");
    })) << program.output().toStdString();
    screenshot(QStringLiteral("app-sign-in-opener-failed"));

    ASSERT_TRUE(program.trigger(QStringLiteral("Support")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Could not open link");
    })) << program.output().toStdString();
}

}  // namespace
