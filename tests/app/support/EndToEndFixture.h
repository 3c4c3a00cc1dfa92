// What the end-to-end tests share: the local service double, the tests' keyring entry the program
// reads its session from, the program started on the test desktop, and small readers of its state.
#pragma once

#include <algorithm>

#include <gtest/gtest.h>

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonObject>

#include "devserver/devserver.h"
#include "services/KeychainService.h"
#include "tests/app/support/RunningProgram.h"

namespace endtoend {

using apptest::RunningProgram;
using apptest::runTool;
using apptest::screenshot;

inline QString text(const QJsonObject& state, const char* key) {
    return state.value(QLatin1String(key)).toString();
}
inline bool flag(const QJsonObject& state, const char* key) {
    return state.value(QLatin1String(key)).toBool();
}

inline bool key(const QString& chord) {
    return runTool(QStringLiteral("xdotool"), {QStringLiteral("key"), chord});
}

// Presses the keys of a chord and leaves them down, as a person holding them does, or lets them up,
// the last key first, as a person does.
inline bool holdKeys(const QString& chord, bool down) {
    QStringList keys = chord.split(QLatin1Char('+'));
    if (!down)
        std::reverse(keys.begin(), keys.end());
    return runTool(QStringLiteral("xdotool"),
                   {down ? QStringLiteral("keydown") : QStringLiteral("keyup"), keys.join(QLatin1Char('+'))});
}

// Brings the program's main window to the front with the keyboard focus, as a click on it would.
// Only mapped windows of the program are searched: Qt's client leader, an unmapped window of the
// same name, never becomes active, and activating it would wait until xdotool gives up. The window
// must match both the process and the title (xdotool matches any one of them unless told --all).
inline bool activateMainWindow(const RunningProgram& program) {
    return runTool(QStringLiteral("xdotool"),
                   {QStringLiteral("search"), QStringLiteral("--sync"), QStringLiteral("--onlyvisible"),
                    QStringLiteral("--all"), QStringLiteral("--pid"), QString::number(program.processId()),
                    QStringLiteral("--name"), QStringLiteral("^Tavlen Text$"),
                    QStringLiteral("windowactivate"), QStringLiteral("--sync")});
}

// Whether the main window's menu bar carries the tray menu's items, as it does while the program
// knows of no tray host.
inline bool hasTrayMenu(const RunningProgram& program) {
    for (const QJsonValue& item :
         program.command(QStringLiteral("menuBar")).value(QStringLiteral("items")).toArray()) {
        if (item.toObject().value(QStringLiteral("title")).toString() == QLatin1String("Tray Menu")) {
            return true;
        }
    }
    return false;
}

// A stand-in browser: it opens the page it is given and, when `followsRedirect`, opens the page's
// redirect with xdg-open, as a browser hands a custom-scheme link to the desktop.
inline void installBrowser(const RunningProgram& program, bool followsRedirect = true) {
    const QString script = program.dataHome() + QStringLiteral("/browser.py");
    QFile file(script);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QStringLiteral(R"(#!/usr/bin/env python3
import http.client, subprocess, sys, urllib.parse
url = urllib.parse.urlsplit(sys.argv[1])
connection = http.client.HTTPConnection(url.hostname, url.port, timeout=30)
connection.request("GET", url.path + ("?" + url.query if url.query else ""))
location = connection.getresponse().getheader("Location")
with open(sys.argv[0] + ".log", "a") as log:
    log.write("opened %s, redirected to %s\n" % (sys.argv[1], location))
    if location and %1:
        result = subprocess.run(["xdg-open", location], capture_output=True, text=True)
        log.write("xdg-open: %d %s %s\n" % (result.returncode, result.stdout, result.stderr))
)")
                   .arg(followsRedirect ? QStringLiteral("True") : QStringLiteral("False"))
                   .toUtf8());
    file.close();
    file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    const QString applications = program.dataHome() + QStringLiteral("/applications");
    QDir().mkpath(applications);
    QFile entry(applications + QStringLiteral("/test-browser.desktop"));
    ASSERT_TRUE(entry.open(QIODevice::WriteOnly));
    entry.write(QStringLiteral("[Desktop Entry]\nType=Application\nName=Test Browser\nExec=%1 %u\n"
                               "MimeType=x-scheme-handler/http;\nNoDisplay=true\n")
                    .arg(script)
                    .toUtf8());
    entry.close();
    ASSERT_TRUE(runTool(QStringLiteral("xdg-mime"),
                        {QStringLiteral("default"), QStringLiteral("test-browser.desktop"),
                         QStringLiteral("x-scheme-handler/http")},
                        program.environment()));
}

class EndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        server_.start();
        // A token left in the shared keyring by an earlier test would sign the program in.
        QCoro::waitFor(keychain_.remove());
    }

    // Signs in an account that went through onboarding before (`onboarded` false: a new one).
    void signInDirectly(bool onboarded = true) {
        tavlen::devserver::UserUpdate onboarding;
        onboarding.shouldShowOnboarding = !onboarded;
        server_.control().updateUser(onboarding);
        const auto session = server_.control().issueSession();
        QCoro::waitFor(keychain_.save(QString::fromStdString(session.token)));
    }

    QString serviceUrl() const { return QString::fromStdString(server_.baseUrl()); }

    // What reached the service, for failure messages.
    std::string requestPaths() {
        std::string paths;
        for (const auto& request : server_.control().requests()) {
            paths += request.method + " " + request.path + "\n";
        }
        return paths;
    }

    // Waits until the program answers and has finished restoring its session.
    void startProgram(RunningProgram& program) {
        program.start();
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "page") == QLatin1String("signIn") ||
                   text(state, "page") == QLatin1String("signedIn") ||
                   text(state, "page") == QLatin1String("offline");
        })) << program.output().toStdString();
    }

    // Selects the whole text of the focused editor and rewrites it with the last tone, until the
    // preview shows the finished rewrite.
    static void quickRewriteSelection(const RunningProgram& program) {
        ASSERT_TRUE(key(QStringLiteral("ctrl+a")));
        ASSERT_TRUE(key(QStringLiteral("ctrl+alt+shift+r")));
        ASSERT_TRUE(program.waitForState([](const QJsonObject& state) {
            return text(state, "previewKind") == QLatin1String("success");
        })) << program.output().toStdString();
    }

    tavlen::devserver::DevServer server_{tavlen::devserver::DevServerOptions{std::chrono::milliseconds(40)}};
    // The item the program keeps its session in when RunningProgram starts it.
    tavlen::KeychainService keychain_ = tavlen::KeychainService::testItem();
};

}  // namespace endtoend
