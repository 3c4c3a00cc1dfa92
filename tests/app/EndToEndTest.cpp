// The program as a user meets it, on the test desktop: tavlen-text against the local service
// double, a browser sign-in whose callback reaches the running copy through the desktop's URL
// handler, a rewrite of text selected in a third-party editor, Replace, Undo Last Replace, the
// history and the tray menu's recent rewrites.
#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QProcess>
#include <QScopeGuard>
#include <QSettings>
#include <QTest>
#include <algorithm>

#include "tests/app/support/EndToEndFixture.h"
#include "tests/app/support/ScreenReader.h"
#include "tests/platform/tools/DesktopTestSupport.h"

namespace {

using namespace endtoend;

std::string browserLog(const RunningProgram& program) {
    QFile log(program.dataHome() + QStringLiteral("/browser.py.log"));
    return log.open(QIODevice::ReadOnly) ? log.readAll().toStdString() : std::string("the browser never ran");
}

// Gives the program's visible window of this title the keyboard focus, as a click on it would.
bool activateWindow(const QString& title) {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--name"), QLatin1Char('^') + title + QLatin1Char('$'),
                    QStringLiteral("windowactivate"), QStringLiteral("--sync")});
}

TEST_F(EndToEndTest, SignInRewriteReplaceUndoAndHistory) {
    RunningProgram program(serviceUrl());
    installBrowser(program);
    startProgram(program);
    ASSERT_EQ(text(program.state(), "page"), QStringLiteral("signIn"));
    screenshot(QStringLiteral("app-sign-in"));

    // The poll keeps answering "pending", so the sign-in can only complete through the callback,
    // however slowly the desktop hands it over.
    tavlen::devserver::ScriptedResponse pending;
    pending.status = 202;
    pending.body = R"({"status":"pending"})";
    server_.control().script("/api/native/poll", std::vector(40, pending));

    // "Log In" has the keyboard focus; the stand-in browser sends the callback to the desktop.
    ASSERT_TRUE(activateMainWindow(program));
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn");
    })) << program.output().toStdString()
        << requestPaths();
    // The callback reached the running copy, which exchanged its code.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !server_.control().requests("/api/native/exchange").empty(); },
                                apptest::conditionTimeoutMs))
        << browserLog(program) << program.output().toStdString();
    screenshot(QStringLiteral("app-signed-in"));

    const QString original = QStringLiteral("this are a draft that need some fixing before we send it");
    desktoptest::ThirdPartyEditor editor(original);
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "picker"); }))
        << program.output().toStdString();
    screenshot(QStringLiteral("app-tone-picker"));

    // The stream stalls after two words until the preview has shown them streaming in: polled, a
    // whole stream can pass between two looks on a busy machine.
    tavlen::devserver::ScriptedResponse stalled;
    stalled.stream.stallAfter = 2;
    server_.control().script("/api/rewrite", {stalled});
    ASSERT_TRUE(key(QStringLiteral("2")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "previewKind") == QLatin1String("streaming") &&
               !text(state, "previewText").isEmpty();
    })) << program.output().toStdString();
    server_.control().releaseStalls();
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "previewKind") == QLatin1String("success");
    })) << program.output().toStdString();
    const QJsonObject finished = program.state();
    const QString rewritten = text(finished, "previewText");
    ASSERT_FALSE(rewritten.isEmpty());
    ASSERT_NE(rewritten, original);
    screenshot(QStringLiteral("app-preview-success"));

    ASSERT_TRUE(key(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Replace sent");
    })) << program.output().toStdString();
    screenshot(QStringLiteral("app-hud-replace-sent"));
    ASSERT_TRUE(editor.saveAndWaitForText(rewritten));

    ASSERT_TRUE(program.menuItems().contains(QStringLiteral("Undo Last Replace")));
    ASSERT_TRUE(program.trigger(QStringLiteral("Undo Last Replace")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Undid last replace");
    })) << program.output().toStdString();
    ASSERT_TRUE(editor.saveAndWaitForText(original));
    EXPECT_FALSE(program.menuItems().contains(QStringLiteral("Undo Last Replace")));

    QFile history(program.historyFile());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.exists(); }, apptest::conditionTimeoutMs));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray stored = history.readAll();
    const QJsonObject archive = QJsonDocument::fromJson(stored).object();
    EXPECT_EQ(archive.value(QStringLiteral("schemaVersion")).toInt(), 2) << stored.toStdString();
    const QJsonArray sessions = archive.value(QStringLiteral("sessions")).toArray();
    ASSERT_EQ(sessions.size(), 1);
    const QJsonObject session = sessions.first().toObject();
    EXPECT_EQ(session.value(QStringLiteral("originalText")).toString(), original);
    const QJsonArray versions = session.value(QStringLiteral("versions")).toArray();
    ASSERT_EQ(versions.size(), 1);
    EXPECT_EQ(versions.first().toObject().value(QStringLiteral("output")).toString(), rewritten);
    EXPECT_EQ(versions.first().toObject().value(QStringLiteral("tone")).toString(),
              QStringLiteral("fixGrammar"));

    const QStringList items = program.menuItems();
    const QString recent =
        QStringLiteral("Recent Rewrites/Polish: ") + rewritten.section(QLatin1Char(' '), 0, 2);
    EXPECT_TRUE(std::any_of(items.cbegin(), items.cend(), [&](const QString& item) {
        return item.startsWith(recent);
    })) << items.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(items.contains(QStringLiteral("Recent Rewrites/Clear History")));
}

// xterm and urxvt, each running a program that notes its interrupts: a line selected with the
// mouse, the shortcut, a tone, Replace. The program reads the rewrite, and no interrupt or control
// character: neither terminal has clipboard keys.
TEST_F(EndToEndTest, ARewriteInATerminalWithoutClipboardKeysReachesItsProgramAlone) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(startProgram(program));
    for (const QString& terminalProgram : {QStringLiteral("xterm"), QStringLiteral("urxvt")}) {
        SCOPED_TRACE(terminalProgram.toStdString());
        // The last terminal's "Replace sent" has gone.
        ASSERT_TRUE(
            program.waitForState([](const QJsonObject& state) { return text(state, "hud").isEmpty(); }));
        desktoptest::TerminalWithShell terminal(terminalProgram,
                                                QStringLiteral("this line are selected in a terminal"));
        ASSERT_TRUE(terminal.waitUntilActive());
        ASSERT_TRUE(terminal.selectLineWithMouse());
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+r")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "keyboardPanel") == QLatin1String("picker");
        })) << program.output().toStdString();
        ASSERT_TRUE(key(QStringLiteral("2")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "previewKind") == QLatin1String("success") &&
                   text(state, "keyboardPanel") == QLatin1String("preview");
        })) << program.output().toStdString();
        const QString rewritten = text(program.state(), "previewText");
        ASSERT_FALSE(rewritten.isEmpty());

        ASSERT_TRUE(key(QStringLiteral("ctrl+Return")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "hud") == QLatin1String("Replace sent");
        })) << program.output().toStdString();
        ASSERT_TRUE(key(QStringLiteral("Return")));
        EXPECT_TRUE(terminal.waitForLinesRead({rewritten})) << terminal.linesRead().join('|').toStdString();
        EXPECT_EQ(terminal.interrupts(), 0);
    }
}

// After a shortcut's Ctrl and Shift (the quick rewrite's), urxvt takes the first key to come up
// for the start of a keycap picture, swallows the next key pressed and types the one after that
// comes up as its picture. Escape, then Replace, held down as a person holds them and let go once
// the preview has gone: the keys come up while the program still holds the keyboard, and urxvt's
// program reads what is typed after Escape and the rewrite, whole.
TEST_F(EndToEndTest, KeysLetGoAfterThePreviewHasGoneNeverReachTheTerminal) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    {
        // A tone whose rewrite is one line: urxvt asks before it pastes a line break.
        QSettings settings(program.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("rewrite.lastTone"), QStringLiteral("casual"));
    }
    ASSERT_NO_FATAL_FAILURE(startProgram(program));
    desktoptest::TerminalWithShell terminal(QStringLiteral("urxvt"),
                                            QStringLiteral("this line are selected in a terminal"));
    ASSERT_TRUE(terminal.waitUntilActive());
    QString rewritten;
    const auto pressAndLetGoOnceThePreviewHasGone = [&](const QString& chord) {
        ASSERT_TRUE(terminal.selectLineWithMouse());
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+shift+r")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "previewKind") == QLatin1String("success") &&
                   text(state, "keyboardPanel") == QLatin1String("preview");
        })) << program.output().toStdString();
        rewritten = text(program.state(), "previewText");
        auto letGo = qScopeGuard([&] { holdKeys(chord, false); });
        ASSERT_TRUE(holdKeys(chord, true));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return !flag(state, "preview"); }));
        letGo.dismiss();
        ASSERT_TRUE(holdKeys(chord, false));
    };

    ASSERT_NO_FATAL_FAILURE(pressAndLetGoOnceThePreviewHasGone(QStringLiteral("Escape")));
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"), {QStringLiteral("type"), QStringLiteral("typed after")}));
    ASSERT_TRUE(key(QStringLiteral("Return")));
    EXPECT_TRUE(terminal.waitForLinesRead({QStringLiteral("typed after")}))
        << terminal.linesRead().join('|').toStdString();

    ASSERT_NO_FATAL_FAILURE(pressAndLetGoOnceThePreviewHasGone(QStringLiteral("ctrl+Return")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Replace sent");
    })) << program.output().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    EXPECT_TRUE(terminal.waitForLinesRead({QStringLiteral("typed after"), rewritten}))
        << terminal.linesRead().join('|').toStdString();
}

TEST_F(EndToEndTest, QuickRewriteUsesTheLastToneAndEscapeRecordsNothing) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    {
        QSettings settings(program.settingsFile(), QSettings::IniFormat);
        settings.setValue(QStringLiteral("rewrite.lastTone"), QStringLiteral("casual"));
    }
    startProgram(program);
    ASSERT_EQ(text(program.state(), "page"), QStringLiteral("signedIn"));

    const QString original = QStringLiteral("please find attached the report you asked for last week");
    desktoptest::ThirdPartyEditor editor(original);
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(key(QStringLiteral("ctrl+a")));

    // The first stream stalls after two words; Escape ends it while it streams.
    tavlen::devserver::ScriptedResponse stalled;
    stalled.stream.stallAfter = 2;
    server_.control().script("/api/rewrite", {stalled});
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+shift+r")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Quick rewrite: Casual") && flag(state, "preview") &&
               !text(state, "previewText").isEmpty();
    })) << program.output().toStdString();
    screenshot(QStringLiteral("app-quick-rewrite-streaming"));
    ASSERT_TRUE(key(QStringLiteral("Escape")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return !flag(state, "preview"); }));
    server_.control().releaseStalls();
    const auto requests = server_.control().requests("/api/rewrite");
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests.front().body.find("\"casual\""), std::string::npos);

    // A second quick rewrite runs to its end; the history then holds only that one.
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+shift+r")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "previewKind") == QLatin1String("success");
    })) << program.output().toStdString();
    QFile history(program.historyFile());
    ASSERT_TRUE(QTest::qWaitFor([&] { return history.exists(); }, apptest::conditionTimeoutMs));
    ASSERT_TRUE(history.open(QIODevice::ReadOnly));
    const QByteArray stored = history.readAll();
    const QJsonArray sessions =
        QJsonDocument::fromJson(stored).object().value(QStringLiteral("sessions")).toArray();
    ASSERT_EQ(sessions.size(), 1) << stored.toStdString();
    EXPECT_EQ(sessions.first().toObject().value(QStringLiteral("versions")).toArray().size(), 1);
}

TEST_F(EndToEndTest, SignedOutShortcutOpensTheMainWindow) {
    RunningProgram program(serviceUrl());
    startProgram(program);
    desktoptest::ThirdPartyEditor editor(QStringLiteral("some text"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return !flag(state, "windowActive"); }));
    ASSERT_TRUE(key(QStringLiteral("ctrl+alt+r")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "hud") == QLatin1String("Log in to rewrite text") && flag(state, "windowActive") &&
               text(state, "page") == QLatin1String("signIn");
    })) << program.output().toStdString();
    screenshot(QStringLiteral("app-signed-out-shortcut"));
    EXPECT_FALSE(flag(program.state(), "picker"));
}

// A new account is led through the setup sheet over the window with the keyboard alone; the
// accessibility page lets Return through because the desktop grants key injection.
TEST_F(EndToEndTest, ANewAccountFinishesOnboardingWithTheKeyboard) {
    signInDirectly(false);
    RunningProgram program(serviceUrl());
    startProgram(program);
    const auto sheetSays = [](const char* label) {
        return
            [label](const QJsonObject& state) { return text(state, "onboarding") == QLatin1String(label); };
    };
    ASSERT_TRUE(program.waitForState(sheetSays("Continue"))) << program.output().toStdString();
    screenshot(QStringLiteral("app-onboarding-first-run"));
    for (int page = 0; page < 3; ++page) {
        ASSERT_TRUE(key(QStringLiteral("Return")));
    }
    ASSERT_TRUE(program.waitForState(sheetSays("Finish Setup"))) << program.output().toStdString();
    ASSERT_TRUE(key(QStringLiteral("Return")));
    ASSERT_TRUE(program.waitForState(sheetSays(""))) << program.output().toStdString();
    EXPECT_EQ(server_.control().requests("/api/native/onboarding/complete").size(), 1u);
    EXPECT_EQ(text(program.state(), "page"), QStringLiteral("signedIn"));
}

// Ctrl+Q quits from the main window and from the set-up sheet, whether a panel's tray runs (its
// menu's Quit then stands in no window) or not (it stands in the window's menu bar).
TEST_F(EndToEndTest, CtrlQQuitsFromTheWindowAndTheSetUpSheetWithOrWithoutATray) {
    const struct {
        const char* name;
        bool tray;
        bool sheet;
        bool windowClosed = false;
    } cases[] = {
        {"the window with a tray", true, false},
        {"the sheet with a tray", true, true},
        {"the sheet over a closed window with a tray", true, true, true},
        {"the window without a tray", false, false},
        {"the sheet without a tray", false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        signInDirectly(!c.sheet);
        QProcess panel;
        if (c.tray) {
            panel.start(QStringLiteral("trayer"), {});
            ASSERT_TRUE(panel.waitForStarted());
        }
        RunningProgram program(serviceUrl());
        ASSERT_NO_FATAL_FAILURE(startProgram(program));
        ASSERT_TRUE(program.waitForState([&](const QJsonObject& state) {
            return text(state, "page") == QLatin1String("signedIn") &&
                   text(state, "onboarding").isEmpty() != c.sheet;
        })) << program.output().toStdString();
        ASSERT_TRUE(
            QTest::qWaitFor([&] { return hasTrayMenu(program) != c.tray; }, apptest::conditionTimeoutMs));
        if (c.windowClosed) {
            ASSERT_TRUE(activateWindow(QStringLiteral("Tavlen Text")));
            ASSERT_TRUE(key(QStringLiteral("alt+F4")));
            ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
                return !flag(state, "window") && !text(state, "onboarding").isEmpty();
            })) << program.output().toStdString();
        }
        const char* const active = c.sheet ? "onboardingActive" : "windowActive";
        ASSERT_TRUE(
            activateWindow(c.sheet ? QStringLiteral("Set Up Tavlen Text") : QStringLiteral("Tavlen Text")));
        ASSERT_TRUE(program.waitForState([&](const QJsonObject& state) { return flag(state, active); }))
            << program.output().toStdString();

        ASSERT_TRUE(key(QStringLiteral("ctrl+q")));
        ASSERT_TRUE(program.process().waitForFinished(apptest::conditionTimeoutMs))
            << program.output().toStdString();
        EXPECT_EQ(program.process().exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(program.process().exitCode(), 0);
        if (c.tray) {
            panel.terminate();
            panel.waitForFinished();
        }
    }
}

// A first run: the set-up sheet, which has no Close button, shows over the window. A sign-in link
// that comes late from the browser (the poll signed the user in first), then a second start, each
// bring the program forward while another window has the focus; each time the sheet takes the
// keyboard, not the window behind it.
TEST_F(EndToEndTest, ActivationsWhileTheFirstRunSheetShowsGiveItTheKeyboard) {
    signInDirectly(false);
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(startProgram(program));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "onboarding") == QLatin1String("Continue") &&
               state.value(QStringLiteral("onboardingPage")).toInt() == 0;
    })) << program.output().toStdString();
    apptest::ScreenReader reader(program.process().processId());

    const std::pair<const char*, QStringList> activations[] = {
        {"a late sign-in link", {QStringLiteral("vivurevavo://auth/callback?code=late&state=late")}},
        {"a second start", {}},
    };
    int page = 0;
    for (const auto& [name, arguments] : activations) {
        SCOPED_TRACE(name);
        desktoptest::TestEditor editor(QStringLiteral("another application's window"));
        ASSERT_TRUE(editor.waitUntilActive());
        ASSERT_TRUE(
            program.waitForState([](const QJsonObject& state) { return !flag(state, "onboardingActive"); }));
        ASSERT_EQ(program.runSecondCopy(arguments), 0);
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return flag(state, "onboardingActive");
        })) << program.output().toStdString();

        ASSERT_TRUE(key(QStringLiteral("Return")));
        ++page;
        ASSERT_TRUE(program.waitForState([page](const QJsonObject& state) {
            return state.value(QStringLiteral("onboardingPage")).toInt() == page;
        })) << program.output().toStdString();
        ASSERT_TRUE(key(QStringLiteral("Tab")));
        std::optional<apptest::AccessibleObject> sheet;
        std::optional<apptest::AccessibleObject> focused;
        EXPECT_TRUE(QTest::qWaitFor(
            [&] {
                for (const apptest::AccessibleObject& object : reader.showing()) {
                    if (object.role == QLatin1String("dialog") &&
                        object.name == QLatin1String("Set Up Tavlen Text")) {
                        sheet = object;
                    }
                }
                focused = reader.focused();
                return sheet && focused && sheet->extents.contains(focused->extents);
            },
            apptest::conditionTimeoutMs))
            << "the focus is on " << (focused ? focused->describe() : std::string("nothing"));
    }
    screenshot(QStringLiteral("app-onboarding-after-activations"));
}

// A second start while the tone picker shows brings the window forward, with the window left open
// behind the editor and closed. The picker keeps the keyboard: its number keys pick a tone.
TEST_F(EndToEndTest, ASecondStartWhileThePickerShowsLeavesItTheKeyboard) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    ASSERT_NO_FATAL_FAILURE(startProgram(program));
    for (const bool closeWindow : {false, true}) {
        SCOPED_TRACE(closeWindow ? "window closed" : "window open");
        if (closeWindow) {
            ASSERT_TRUE(activateMainWindow(program));
            ASSERT_TRUE(key(QStringLiteral("alt+F4")));
            ASSERT_TRUE(
                program.waitForState([](const QJsonObject& state) { return !flag(state, "window"); }));
        }
        desktoptest::TestEditor editor(QStringLiteral("picked while the window came forward"));
        ASSERT_TRUE(editor.waitUntilActive());
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+r")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "keyboardPanel") == QLatin1String("picker");
        })) << program.output().toStdString();

        ASSERT_EQ(program.runSecondCopy({}), 0);
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "window"); }))
            << program.output().toStdString();
        ASSERT_TRUE(key(QStringLiteral("2")));
        EXPECT_TRUE(program.waitForState([](const QJsonObject& state) {
            return !flag(state, "picker") && text(state, "keyboardPanel") == QLatin1String("preview");
        })) << program.output().toStdString();
        EXPECT_FALSE(flag(program.state(), "windowActive"));
        ASSERT_TRUE(key(QStringLiteral("Escape")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return !flag(state, "preview"); }));
    }
}

TEST_F(EndToEndTest, SecondCopyExitsAndRaisesTheFirstWindow) {
    RunningProgram program(serviceUrl());
    startProgram(program);
    desktoptest::ThirdPartyEditor editor(QStringLiteral("some text"));
    ASSERT_TRUE(editor.waitUntilActive());
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return !flag(state, "windowActive"); }));
    EXPECT_EQ(program.runSecondCopy({}), 0);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); }))
        << program.output().toStdString();
    EXPECT_EQ(program.process().state(), QProcess::Running);
}

// libcurl (and the TLS library under it) is opened by the analytics SDK when it is set up, and the
// update package check opens libcrypto at its first package: with analytics off, a signed-in start
// has neither.
TEST_F(EndToEndTest, ASignedInStartWithAnalyticsOffOpensNoHttpOrCryptoLibrary) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    program.environment().remove(QStringLiteral("DIDEDOR_PROJECT_TOKEN"));
    startProgram(program);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn");
    })) << program.output().toStdString();
    QFile maps(QStringLiteral("/proc/%1/maps").arg(program.processId()));
    ASSERT_TRUE(maps.open(QIODevice::ReadOnly));
    const QByteArray mapped = maps.readAll();
    ASSERT_TRUE(mapped.contains("libQt6Core.so")) << mapped.toStdString();
    EXPECT_FALSE(mapped.contains("libcurl.so")) << mapped.toStdString();
    EXPECT_FALSE(mapped.contains("libcrypto.so")) << mapped.toStdString();
}

TEST_F(EndToEndTest, AnUnreachableServiceAtLaunchOffersRetryAndRetrySignsIn) {
    signInDirectly();
    tavlen::devserver::ScriptedResponse unavailable;
    unavailable.status = 503;
    server_.control().script("/api/native/me", {unavailable, unavailable});
    RunningProgram program(serviceUrl());
    startProgram(program);
    ASSERT_EQ(text(program.state(), "page"), QStringLiteral("offline")) << program.output().toStdString();
    screenshot(QStringLiteral("app-service-unreachable"));

    // "Retry" has the keyboard focus of the new window; the first retry still fails, the second
    // finds the service, long before the automatic retries would.
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); }))
        << program.output().toStdString();
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(QTest::qWaitFor([&] { return server_.control().requests("/api/native/me").size() == 2; },
                                apptest::conditionTimeoutMs));
    ASSERT_TRUE(program.waitForState(
        [](const QJsonObject& state) { return text(state, "page") == QLatin1String("offline"); }));
    ASSERT_TRUE(key(QStringLiteral("space")));
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn") &&
               text(state, "section") == QLatin1String("home");
    })) << program.output().toStdString();
}

TEST_F(EndToEndTest, RewritesAppearInTheMainWindowsHistory) {
    signInDirectly();
    RunningProgram program(serviceUrl());
    startProgram(program);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
        return text(state, "page") == QLatin1String("signedIn") &&
               text(state, "section") == QLatin1String("home") &&
               state.value(QStringLiteral("historyRows")).toInt() == 0;
    })) << program.output().toStdString();

    desktoptest::ThirdPartyEditor editor(QStringLiteral("the meeting are moved to thursday"));
    ASSERT_TRUE(editor.waitUntilActive());
    for (int rewrite = 1; rewrite <= 3; ++rewrite) {
        ASSERT_NO_FATAL_FAILURE(quickRewriteSelection(program));
        ASSERT_TRUE(key(QStringLiteral("Escape")));
        ASSERT_TRUE(program.waitForState([rewrite](const QJsonObject& state) {
            return !flag(state, "preview") && state.value(QStringLiteral("historyRows")).toInt() == rewrite;
        })) << program.output().toStdString();
    }

    // Typing in the sidebar's search narrows the list per keystroke. Starting the program again
    // brings its window to the front.
    ASSERT_EQ(program.runSecondCopy({}), 0);
    ASSERT_TRUE(program.waitForState([](const QJsonObject& state) { return flag(state, "windowActive"); }))
        << program.output().toStdString();
    const QJsonArray field = program.state().value(QStringLiteral("searchField")).toArray();
    ASSERT_EQ(field.size(), 2);
    ASSERT_TRUE(runTool(QStringLiteral("xdotool"),
                        {QStringLiteral("mousemove"), QString::number(field[0].toInt()),
                         QString::number(field[1].toInt()), QStringLiteral("click"), QStringLiteral("1")}));
    const auto rowsAre = [](int rows, const char* empty) {
        return [rows, empty](const QJsonObject& state) {
            return state.value(QStringLiteral("historyRows")).toInt() == rows &&
                   text(state, "historyEmpty") == QLatin1String(empty);
        };
    };
    ASSERT_TRUE(key(QStringLiteral("t")));
    ASSERT_TRUE(program.waitForState(rowsAre(3, "")));
    ASSERT_TRUE(key(QStringLiteral("z")));
    ASSERT_TRUE(program.waitForState(rowsAre(0, "No matches")))
        << QJsonDocument(program.state()).toJson().toStdString() << program.output().toStdString();
    screenshot(QStringLiteral("app-history-no-matches"));
    ASSERT_TRUE(key(QStringLiteral("BackSpace")));
    ASSERT_TRUE(program.waitForState(rowsAre(3, "")));
}

}  // namespace
